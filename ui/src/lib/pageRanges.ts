// Page lists typed by the user and the parts a split writes.

export type SplitMode = "each" | "fixed" | "ranges";

const ITEM = /^(\d+)(?:-(\d+))?$/;

/**
 * "1-3,5,9-7" -> [1, 2, 3, 5]: items separated by ",", each a page or an
 * ascending range; pages outside 1..count are skipped, order and repeats
 * stay. Null when an item is not a page or a range. Ranges are clamped to
 * the document before they are expanded, so a huge bound costs nothing.
 */
export function parsePageList(text: string, count: number): number[] | null {
  const pages: number[] = [];
  for (const raw of text.split(",")) {
    const item = raw.trim();
    if (item === "") continue;
    const match = ITEM.exec(item);
    if (!match) return null;
    const first = Number(match[1]);
    const last = match[2] === undefined ? first : Number(match[2]);
    for (let page = Math.max(first, 1); page <= Math.min(last, count); page++) pages.push(page);
  }
  return pages;
}

export interface SplitChoice {
  mode: SplitMode;
  /** At least 1. */
  pagesPerFile: number;
  rangeText: string;
}

/** The page lists of the parts; null when a range piece is not a page list. */
export function buildSplitRanges({ mode, pagesPerFile, rangeText }: SplitChoice, count: number): number[][] | null {
  if (mode === "each") return Array.from({ length: count }, (_, index) => [index + 1]);
  if (mode === "fixed") {
    const size = Math.max(1, Math.floor(pagesPerFile));
    const parts: number[][] = [];
    for (let first = 1; first <= count; first += size) {
      const part: number[] = [];
      for (let page = first; page <= Math.min(first + size - 1, count); page++) part.push(page);
      parts.push(part);
    }
    return parts;
  }
  const parts: number[][] = [];
  for (const piece of rangeText.split(";")) {
    const pages = parsePageList(piece, count);
    if (pages === null) return null;
    parts.push(pages);
  }
  return parts;
}

/** All pages of a document in their own order. */
export function allPages(count: number): number[] {
  return Array.from({ length: count }, (_, index) => index + 1);
}
