// The advanced panel's presets: each replaces the whole settings object.
import type { MessageKey } from "./messages";
import type { AdvancedCompressionSettings } from "./types";

export type AdvancedPreset = "custom" | "email" | "scan" | "archive";

export const ADVANCED_PRESETS: readonly { value: AdvancedPreset; label: MessageKey; settings?: AdvancedCompressionSettings }[] = [
  { value: "custom", label: "custom" },
  { value: "email", label: "emailPreset", settings: { targetDpi: 120, jpegQuality: 62, autoGrayscale: true, autoBlackWhite: true } },
  { value: "scan", label: "scanPreset", settings: { targetDpi: 160, jpegQuality: 74, autoGrayscale: true, autoBlackWhite: true } },
  { value: "archive", label: "archivePreset", settings: { targetDpi: 220, jpegQuality: 88, autoGrayscale: false, autoBlackWhite: false } },
];

/** The settings a preset stands for; none for "custom", which changes nothing. */
export function presetSettings(preset: string): AdvancedCompressionSettings | undefined {
  const found = ADVANCED_PRESETS.find((entry) => entry.value === preset)?.settings;
  return found ? { ...found } : undefined;
}
