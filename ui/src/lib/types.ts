// The records the page exchanges with the back-end and keeps in its state.

export type Locale = "zh-CN" | "en";

export type ViewId = "compress" | "merge" | "split" | "organize" | "convert" | "privacy" | "about";

/** A profile word: "high", "balanced", "smallest", or whatever text was stored. */
export type Profile = string;

export const PROFILES = ["high", "balanced", "smallest"] as const;

/**
 * The interface's form of the compression settings. A stored object may carry
 * other keys and values of other types; they travel to the back-end as stored.
 */
export interface AdvancedCompressionSettings {
  targetDpi: number;
  jpegQuality: number;
  autoGrayscale: boolean;
  autoBlackWhite: boolean;
  [extra: string]: unknown;
}

export interface FileResult {
  inputPath: string;
  outputPath: string | null;
  inputBytes: number;
  outputBytes: number | null;
  savedPercent: number | null;
  success: boolean;
  error: string | null;
  imagesProcessed: number;
  targetDpi: number | null;
  strategy: string | null;
  errorCode: string | null;
  durationMs: number;
  imagesSeen: number;
  imagesDownsampled: number;
  usedOriginal: boolean;
}

export interface CompressionProgress {
  index: number;
  total: number;
  inputPath: string;
  result: FileResult | null;
}

export type RowStatus = "ready" | "processing" | "done" | "error";

export interface QueueItem {
  path: string;
  name: string;
  size: number;
  status: RowStatus;
  outputBytes?: number;
  outputPath?: string;
  imagesProcessed?: number;
  targetDpi?: number;
  strategy?: string;
  durationMs?: number;
  imagesSeen?: number;
  imagesDownsampled?: number;
  usedOriginal?: boolean;
  error?: string;
  errorCode?: string;
}

export interface HistoryEntry {
  id: string;
  at: string;
  files: number;
  succeeded: number;
  inputBytes: number;
  outputBytes: number;
  mode: string;
}

export interface ScannedPdf {
  path: string;
  relativePath: string;
  size: number;
}

export interface AnalysisResult {
  pages: number;
  bytes: number;
  encrypted: boolean;
  images: number;
  annotations: number;
  attachments: number;
  hasJavascript: boolean;
  metadataFields: number;
}

export interface PagePreview {
  page: number;
  width: number;
  height: number;
  imageDataUrl: string | null;
}

export interface UpdateManifest {
  schema: number;
  version: string;
  platform: string;
  url: string;
  sha256: string;
  bytes: number;
  publishedAt: string;
}

export interface DownloadProgress {
  downloaded: number;
  total: number;
  percent: number;
}
