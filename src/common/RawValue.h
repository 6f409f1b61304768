#pragma once

#include <QStringView>

#include <optional>

namespace qel {

// The value among `all` whose rawValue() is the text; none when no value has that text.
template <typename Values>
auto enumFromRawValue(const Values &all, QStringView text) -> std::optional<typename Values::value_type>
{
    for (const auto value : all) {
        if (text == rawValue(value))
            return value;
    }
    return std::nullopt;
}

} // namespace qel
