import { formatBytes } from "../lib/format";
import type { StoredHistoryEntry } from "../lib/history";
import { t2 } from "../lib/messages";
import type { Locale } from "../lib/types";

/** The panel lists this many of the newest batches. */
export const HISTORY_SHOWN = 8;

interface Props {
  history: readonly StoredHistoryEntry[];
  locale: Locale;
  onClear(): void;
}

/** Local date and time in the locale's default style; a stored text that is no date shows as it is. */
function finishedAt(at: string | undefined, locale: Locale): string {
  if (at === undefined) return "";
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? at : date.toLocaleString(locale);
}

/** "balanced" -> "Balanced". */
function modeWord(mode: string | undefined): string {
  const word = mode ?? "";
  return word.charAt(0).toUpperCase() + word.slice(1);
}

/** The recent batches, shown in the about view. */
export function HistoryPanel({ history, locale, onClear }: Props) {
  if (history.length === 0) return null;
  return (
    <section class="history-card" data-panel="history">
      <div class="history-head">
        <h3>{t2(locale, "Recent processing", "最近处理")}</h3>
        <button type="button" class="text-button" onClick={onClear}>
          {t2(locale, "Clear history", "清除历史")}
        </button>
      </div>
      <ul class="history-list">
        {history.slice(0, HISTORY_SHOWN).map((entry, index) => (
          <li key={`${index}-${entry.id}`} class="history-row">
            <span class="history-time">{finishedAt(entry.at, locale)}</span>
            <span class="history-count">
              <strong>
                {entry.succeeded}/{entry.files}
              </strong>{" "}
              {t2(locale, "succeeded", "成功")}
            </span>
            <span class="history-bytes">
              {formatBytes(entry.inputBytes)} → {formatBytes(entry.outputBytes)}
            </span>
            <span class="history-mode">{modeWord(entry.mode)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
