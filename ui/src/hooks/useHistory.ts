import { useCallback, useRef, useState } from "preact/hooks";
import { readHistory, withHistoryEntry, type StoredHistoryEntry } from "../lib/history";
import { readItem, STORAGE_KEYS, writeItem, type KeyValueStore } from "../lib/settings";
import type { HistoryEntry } from "../lib/types";

export interface HistoryState {
  /** Newest first, at most 50. */
  history: StoredHistoryEntry[];
  /** Puts a finished batch in front and stores the list. */
  addHistoryEntry(entry: HistoryEntry): void;
  /** Empties the list and removes the stored key. */
  clearHistory(): void;
}

export function useHistory(store: KeyValueStore): HistoryState {
  const [history, setHistory] = useState(() => readHistory(readItem(store, STORAGE_KEYS.history)));
  const current = useRef(history);
  const addHistoryEntry = useCallback(
    (entry: HistoryEntry) => {
      const next = withHistoryEntry(current.current, entry);
      current.current = next;
      setHistory(next);
      writeItem(store, STORAGE_KEYS.history, JSON.stringify(next));
    },
    [store],
  );
  const clearHistory = useCallback(() => {
    current.current = [];
    setHistory([]);
    writeItem(store, STORAGE_KEYS.history, null);
  }, [store]);
  return { history, addHistoryEntry, clearHistory };
}
