#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// The cases of a setting enumeration, in declaration order. Each enumeration specialises it:
//   template <> struct OptionTraits<NotchTheme> {
//       static constexpr std::array cases{NotchTheme::black, NotchTheme::glass, ...};
//   };
// and offers `QString rawValue(NotchTheme)`, the text it is stored as.
template <typename Option> struct OptionTraits;

template <typename Option>
concept SettingOption = requires {
    OptionTraits<Option>::cases;
};

template <SettingOption Option> constexpr const auto& allCases() {
    return OptionTraits<Option>::cases;
}

// The case stored as `raw`: an exact, case-sensitive match of the whole text; nullopt otherwise.
template <SettingOption Option> std::optional<Option> fromRawValue(const QString& raw) {
    for (Option option : OptionTraits<Option>::cases) {
        if (rawValue(option) == raw) {
            return option;
        }
    }
    return std::nullopt;
}

template <SettingOption Option>
std::optional<Option> fromRawValue(const std::optional<QString>& raw) {
    return raw ? fromRawValue<Option>(*raw) : std::nullopt;
}

} // namespace quillmere
