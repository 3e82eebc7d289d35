import type { HistoryEntry, Locale } from "../lib/types";

/** The recent batches, shown in the about view. */
export function HistoryPanel(_props: { history: readonly HistoryEntry[]; locale: Locale; onClear(): void }) {
  return null;
}
