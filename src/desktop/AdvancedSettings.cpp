/*
 * Reads a command's optional advanced settings from JSON and turns them, or else a named profile,
 * into the settings for compression. The record may come as an object with named fields or as an
 * array in fixed order; both forms go through one field reader, so their type checks and error
 * texts agree. Reading demands all four fields but leaves values that are merely extreme alone;
 * they are brought into range only when the compression settings are built.
 */
#include "AdvancedSettings.h"

#include <algorithm>
#include <array>

namespace quorvel::desktop {

namespace {

// The order is binding: a position here is cast to and from the field enumerator and is also the
// element's position in the array form.
constexpr std::array<std::string_view, 4> FIELD_NAMES = {"targetDpi", "jpegQuality", "autoGrayscale",
                                                          "autoBlackWhite"};
constexpr std::string_view RECORD = "struct AdvancedCompressionSettings";

// Reads one field's value into the record.
Result<void> read_field(AdvancedSettingsField field, const Json& value, AdvancedCompressionSettings& settings) {
    // The name is looked up before the switch, so callers must not pass Skipped, which has no
    // entry in the table.
    auto name = std::string(FIELD_NAMES[static_cast<std::size_t>(field)]);
    auto with_name = [&](const std::string& reason) { return fail(name + ": " + reason); };
    switch (field) {
        case AdvancedSettingsField::TargetDpi: {
            auto dpi = u32_value(value);
            if (!dpi) return with_name(dpi.error());
            settings.targetDpi = *dpi;
            return {};
        }
        case AdvancedSettingsField::JpegQuality: {
            // The bound of 255 keeps the narrowing cast below from losing bits. A quality of 20 is
            // accepted here and raised to 35 later.
            auto quality = unsigned_value(value, 255);
            if (!quality) return with_name(quality.error());
            settings.jpegQuality = static_cast<std::uint8_t>(*quality);
            return {};
        }
        case AdvancedSettingsField::AutoGrayscale:
        case AdvancedSettingsField::AutoBlackWhite: {
            auto flag = boolean_value(value);
            if (!flag) return with_name(flag.error());
            (field == AdvancedSettingsField::AutoGrayscale ? settings.autoGrayscale : settings.autoBlackWhite) = *flag;
            return {};
        }
        case AdvancedSettingsField::Skipped:
            return {};
    }
    return {};
}

}  // namespace

// The comparison is exact, case included; an unknown key is not an error but yields Skipped.
AdvancedSettingsField advanced_settings_field(std::string_view key) {
    for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i)
        if (key == FIELD_NAMES[i]) return static_cast<AdvancedSettingsField>(i);
    return AdvancedSettingsField::Skipped;
}

Result<AdvancedCompressionSettings> advanced_settings_from_object(const Json& object) {
    AdvancedCompressionSettings settings;
    // Tracks presence separately, because a field left at its default in the record looks the same
    // as one that was sent.
    std::array<bool, 4> seen{};
    for (const auto& [key, value] : object.items()) {
        auto field = advanced_settings_field(key);
        if (field == AdvancedSettingsField::Skipped) continue;
        if (auto read = read_field(field, value, settings); !read) return fail(read.error());
        seen[static_cast<std::size_t>(field)] = true;
    }
    // Runs after all values are read, so a bad value is reported before a missing field. Only the
    // first gap in table order is named: an object with just a valid targetDpi fails on
    // jpegQuality.
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i]) return fail("missing field `" + std::string(FIELD_NAMES[i]) + "`");
    return settings;
}

Result<AdvancedCompressionSettings> advanced_settings_from_array(const Json& array) {
    AdvancedCompressionSettings settings;
    // Caps the loop at the four known fields, so a longer array never produces an index outside
    // the name table.
    const std::size_t present = std::min<std::size_t>(array.size(), 4);
    for (std::size_t i = 0; i < present; ++i)
        if (auto read = read_field(static_cast<AdvancedSettingsField>(i), array[i], settings); !read)
            return fail(read.error());
    // Checked after the elements, so a bad element is reported ahead of a wrong length; two valid
    // elements are read and then refused with "invalid length 2".
    if (array.size() != 4)
        return fail("invalid length " + std::to_string(array.size()) + ", expected " + std::string(RECORD) +
                    " with 4 elements");
    return settings;
}

Result<std::optional<AdvancedCompressionSettings>> advanced_settings_argument(const CommandArguments& args) {
    return read_optional<AdvancedCompressionSettings>(
        args, "advancedSettings", [](const Json& value) -> Result<AdvancedCompressionSettings> {
            if (value.is_object()) return advanced_settings_from_object(value);
            if (value.is_array()) return advanced_settings_from_array(value);
            return fail(std::string("invalid type: ") + value.type_name() + ", expected " + std::string(RECORD));
        });
}

// When advanced settings are present the profile is ignored entirely, not used to fill in values.
// Numbers outside the limits are clamped rather than refused: 600 dpi becomes 400, and 50 becomes
// 72.
CompressionSettings compression_settings_for(std::string_view profile,
                                             const std::optional<AdvancedCompressionSettings>& advanced) {
    if (!advanced) return profile_settings(profile);
    return CompressionSettings{
        .target_dpi = std::clamp<std::uint32_t>(advanced->targetDpi, 72, 400),
        .jpeg_quality = std::clamp<std::uint8_t>(advanced->jpegQuality, 35, 100),
        .auto_grayscale = advanced->autoGrayscale,
        .auto_black_white = advanced->autoBlackWhite,
    };
}

}  // namespace quorvel::desktop
