// Finished batches as the page remembers them.
import { parseJson } from "./settings";
import type { FileResult, HistoryEntry } from "./types";

export const HISTORY_LIMIT = 50;

/** A random version-4 UUID. */
export function randomUuid(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  const bytes = random(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** One entry for a batch's reply; `mode` is "custom" in advanced mode, else the profile word. */
export function createHistoryEntry(results: readonly FileResult[], mode: string, finishedAt: Date, id: string): HistoryEntry {
  let succeeded = 0;
  let inputBytes = 0;
  let outputBytes = 0;
  for (const result of results) {
    if (result.success) succeeded++;
    inputBytes += result.inputBytes;
    outputBytes += result.outputBytes ?? result.inputBytes;
  }
  return { id, at: finishedAt.toISOString(), files: results.length, succeeded, inputBytes, outputBytes, mode };
}

/** Newest first, at most 50. */
export function withHistoryEntry(history: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  return [entry, ...history].slice(0, HISTORY_LIMIT);
}

/** Text that is not a JSON array gives an empty list; elements that are not objects are left out. */
export function readHistory(text: string | null): HistoryEntry[] {
  const stored = parseJson(text);
  if (!Array.isArray(stored)) return [];
  return stored.filter((entry): entry is HistoryEntry => typeof entry === "object" && entry !== null && !Array.isArray(entry));
}
