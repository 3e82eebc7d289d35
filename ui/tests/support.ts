import type { FileResult } from "../src/lib/types";

export function fileResult(overrides: Partial<FileResult> = {}): FileResult {
  return {
    inputPath: "/in/a.pdf",
    outputPath: "/out/a-compressed.pdf",
    inputBytes: 1000,
    outputBytes: 600,
    savedPercent: 40,
    success: true,
    error: null,
    imagesProcessed: 2,
    targetDpi: 160,
    strategy: "color",
    errorCode: null,
    durationMs: 12,
    imagesSeen: 2,
    imagesDownsampled: 1,
    usedOriginal: false,
    ...overrides,
  };
}
