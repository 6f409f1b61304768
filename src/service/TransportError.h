#pragma once

// URL-loading error codes, as the service's own clients number transport failures. The replies'
// monitors map Qt's network errors onto them, and the client words them for people.
namespace qel::TransportError {

inline constexpr int Unknown = -1;
inline constexpr int Cancelled = -999;
inline constexpr int TimedOut = -1001;
inline constexpr int UnsupportedURL = -1002;
inline constexpr int CannotFindHost = -1003;
inline constexpr int CannotConnectToHost = -1004;
inline constexpr int ConnectionLost = -1005;
inline constexpr int DNSLookupFailed = -1006;
inline constexpr int TooManyRedirects = -1007;
inline constexpr int NotConnectedToInternet = -1009;
inline constexpr int CannotParseResponse = -1017;
inline constexpr int DataLengthExceedsMaximum = -1103;
inline constexpr int SecureConnectionFailed = -1200;
inline constexpr int ServerCertificateUntrusted = -1202;

} // namespace qel::TransportError
