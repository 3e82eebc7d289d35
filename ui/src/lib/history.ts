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

/**
 * An entry as read back from storage: a field whose stored value had the
 * wrong type is absent. Keys of its own are carried along.
 */
export type StoredHistoryEntry = Partial<HistoryEntry>;

/** Newest first, at most 50. */
export function withHistoryEntry(history: readonly StoredHistoryEntry[], entry: HistoryEntry): StoredHistoryEntry[] {
  return [entry, ...history].slice(0, HISTORY_LIMIT);
}

const TEXT_FIELDS = ["id", "at", "mode"] as const;
const COUNT_FIELDS = ["files", "succeeded", "inputBytes", "outputBytes"] as const;

/** Keeps each known field only with its own type, so that any entry can be drawn. */
function readEntry(stored: Record<string, unknown>): StoredHistoryEntry {
  const entry = { ...stored };
  for (const key of TEXT_FIELDS) if (typeof entry[key] !== "string") delete entry[key];
  for (const key of COUNT_FIELDS) {
    const value = entry[key];
    if (typeof value !== "number" || !Number.isFinite(value) || value < 0) delete entry[key];
  }
  return entry;
}

/**
 * Text that is not a JSON array gives an empty list; elements that are not
 * objects are left out, and so are the fields of the wrong type.
 */
export function readHistory(text: string | null): StoredHistoryEntry[] {
  const stored = parseJson(text);
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null && !Array.isArray(entry))
    .map(readEntry);
}
