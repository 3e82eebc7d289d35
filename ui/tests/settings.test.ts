import { describe, expect, it } from "vitest";
import { DEFAULT_ADVANCED, initialLocale, memoryStore, readSettings } from "../src/lib/settings";

describe("initialLocale", () => {
  it.each([
    [null, "zh-TW", "zh-CN"],
    [null, "ZH", "zh-CN"],
    [null, "zh-CN", "zh-CN"],
    [null, "en-GB", "en"],
    [null, "fr", "en"],
    [null, undefined, "en"],
    ["en", "zh-CN", "en"],
    ["zh-CN", "en-US", "zh-CN"],
    ["fr", "zh-TW", "zh-CN"],
    ["fr", "de", "en"],
    ["zh-cn", "en", "en"],
    ["", "zh", "zh-CN"],
  ] as const)("stored %s, system %s -> %s", (stored, system, locale) => {
    expect(initialLocale(stored, system)).toBe(locale);
  });
});

describe("readSettings", () => {
  it("gives the defaults for an empty storage", () => {
    expect(readSettings(memoryStore())).toEqual({
      outputDir: "",
      quality: "balanced",
      advancedEnabled: false,
      advanced: { targetDpi: 160, jpegQuality: 76, autoGrayscale: true, autoBlackWhite: true },
    });
  });

  it.each([
    ["quorvel.outputDir", "/out/dir", { outputDir: "/out/dir" }],
    ["quorvel.quality", "smallest", { quality: "smallest" }],
    ["quorvel.quality", "Extreme", { quality: "Extreme" }],
    ["quorvel.advancedEnabled", "true", { advancedEnabled: true }],
    ["quorvel.advancedEnabled", "TRUE", { advancedEnabled: false }],
    ["quorvel.advancedEnabled", "1", { advancedEnabled: false }],
    ["quorvel.advanced", "not json", { advanced: DEFAULT_ADVANCED }],
    ["quorvel.advanced", "[1,2]", { advanced: DEFAULT_ADVANCED }],
    ["quorvel.advanced", "null", { advanced: DEFAULT_ADVANCED }],
    ["quorvel.advanced", "42", { advanced: DEFAULT_ADVANCED }],
    ["quorvel.advanced", '{"targetDpi":200}', { advanced: { ...DEFAULT_ADVANCED, targetDpi: 200 } }],
    [
      "quorvel.advanced",
      '{"targetDpi":"high","extra":[1]}',
      { advanced: { ...DEFAULT_ADVANCED, targetDpi: "high", extra: [1] } },
    ],
  ])("%s = %s", (key, value, expected) => {
    const settings = readSettings(memoryStore({ [key]: value }));
    expect(settings).toMatchObject(expected);
  });

  it("treats a storage that cannot be read as empty", () => {
    const broken = {
      getItem(): string | null {
        throw new Error("denied");
      },
      setItem() {},
      removeItem() {},
    };
    expect(readSettings(broken).quality).toBe("balanced");
  });
});
