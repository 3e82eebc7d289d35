// Page previews from the back-end, kept only as image data for <img src>.
import type { PagePreview } from "./types";

/** Only image data travels from a reply into the page's images. */
export function isImageDataUrl(value: unknown): value is string {
  return typeof value === "string" && value.startsWith("data:image/");
}

/** Page number -> image, for the previews that have one. */
export function previewsByPage(previews: readonly PagePreview[]): Record<number, string> {
  const byPage: Record<number, string> = {};
  for (const preview of previews) if (isImageDataUrl(preview.imageDataUrl)) byPage[preview.page] = preview.imageDataUrl;
  return byPage;
}

/** The before/after comparison of one done row. */
export interface ComparisonData {
  name: string;
  /** One entry per preview of the input, in the returned order; null without an image. */
  before: (string | null)[];
  after: (string | null)[];
}

export function previewImages(previews: readonly PagePreview[]): (string | null)[] {
  return previews.map((preview) => (isImageDataUrl(preview.imageDataUrl) ? preview.imageDataUrl : null));
}
