#pragma once

#include <QByteArray>
#include <QString>

// The standard reason phrases of the HTTP status codes the service and its proxies answer with.
// Header-only, so the stand-in names its statuses with the same words.
namespace qel::HttpStatus {

// Empty for a code without a phrase here.
inline QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return {};
    }
}

// The code and its phrase as people read them: "502 Bad Gateway", or "599" alone.
inline QString described(int status)
{
    const QByteArray phrase = reasonPhrase(status);
    const QString code = QString::number(status);
    return phrase.isEmpty() ? code : code + u' ' + QString::fromLatin1(phrase);
}

} // namespace qel::HttpStatus
