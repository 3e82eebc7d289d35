#pragma once
// The page's explicit form of the engine's settings, sent in advanced mode
// instead of a profile word, and how it becomes the engine's settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CommandArguments.h"
#include "Compression.h"

namespace quorvel::desktop {

struct AdvancedCompressionSettings {
    std::uint32_t targetDpi = 0;
    std::uint8_t jpegQuality = 0;
    bool autoGrayscale = false;
    bool autoBlackWhite = false;
};

enum class AdvancedSettingsField { TargetDpi, JpegQuality, AutoGrayscale, AutoBlackWhite, Skipped };

// Whole-key, case-sensitive match; any other key is skipped.
AdvancedSettingsField advanced_settings_field(std::string_view key);
Result<AdvancedCompressionSettings> advanced_settings_from_object(const Json& object);
// Exactly four elements, in field order.
Result<AdvancedCompressionSettings> advanced_settings_from_array(const Json& array);
// The argument `advancedSettings`: absent or null gives none.
Result<std::optional<AdvancedCompressionSettings>> advanced_settings_argument(const CommandArguments& args);

// Advanced settings replace the profile, with the DPI clamped to 72..400 and
// the quality to 35..100; without them the profile word decides.
CompressionSettings compression_settings_for(std::string_view profile,
                                             const std::optional<AdvancedCompressionSettings>& advanced);

}  // namespace quorvel::desktop
