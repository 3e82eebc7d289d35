import { CircleCheck, FolderOpen, Plus, RotateCcw } from "lucide-preact";
import { formatBytes, oneDecimal, percentText } from "../lib/format";
import { t2, type Messages } from "../lib/messages";
import type { QueueTotals } from "../lib/totals";
import type { Locale, QueueItem } from "../lib/types";
import { QueueList } from "./QueueList";

interface Props {
  queue: readonly QueueItem[];
  totals: QueueTotals;
  running: boolean;
  cancelling: boolean;
  elapsedSeconds: number;
  lastDurationMs: number;
  outputDir: string;
  dragging: boolean;
  locale: Locale;
  m: Messages;
  onAddMore(): void;
  onAddFolder(): void;
  onRetryFailed(): void;
  onClear(): void;
  onRemove(path: string): void;
  onOpen(path: string, reveal: boolean): void;
  onCompare?: (row: QueueItem) => void;
}

export function QueueCard(props: Props) {
  const { queue, totals, running, cancelling, locale, m } = props;
  return (
    <section class={props.dragging ? "queue-card compress-only drag-hover" : "queue-card compress-only"}>
      <div class="queue-head">
        <div class="queue-heading">
          <h3>{m.queue}</h3>
          <span class="queue-summary">{m.queueSummary(queue.length, formatBytes(totals.totalIn))}</span>
        </div>
        <div class="queue-buttons">
          <button type="button" class="ghost-button" disabled={running} onClick={props.onAddMore}>
            <Plus size={15} aria-hidden="true" />
            {m.addMore}
          </button>
          <button type="button" class="ghost-button" disabled={running} onClick={props.onAddFolder}>
            <FolderOpen size={15} aria-hidden="true" />
            {m.addFolder}
          </button>
          {totals.failed > 0 && (
            <button type="button" class="ghost-button" disabled={running} onClick={props.onRetryFailed}>
              <RotateCcw size={15} aria-hidden="true" />
              {m.retryFailed}
            </button>
          )}
          <button type="button" class="ghost-button" disabled={running} onClick={props.onClear}>
            {m.clear}
          </button>
        </div>
      </div>
      <QueueList
        queue={queue}
        running={running}
        locale={locale}
        m={m}
        onRemove={props.onRemove}
        onOpen={props.onOpen}
        onCompare={props.onCompare}
      />
      {running && (
        <div class="run-status">
          <span class="run-line">
            {t2(
              locale,
              `Processed ${totals.done + totals.failed}/${queue.length} · ${props.elapsedSeconds}s`,
              `已处理 ${totals.done + totals.failed}/${queue.length} · ${props.elapsedSeconds} 秒`,
            )}
            {cancelling && t2(locale, " · Waiting for current stage", " · 等待当前处理阶段结束")}
          </span>
          <div class="progress-track">
            <div class="progress-bar" style={{ width: `${totals.progress}%` }} />
          </div>
        </div>
      )}
      {!running && totals.done > 0 && (
        <div class="result-bar">
          <span class="result-disc" aria-hidden="true">
            <CircleCheck size={22} />
          </span>
          <div class="result-text">
            <strong>{m.completed(totals.done)}</strong>
            <span>
              {formatBytes(totals.totalIn)} → {formatBytes(totals.totalOut)} · {m.savedBytes(formatBytes(totals.savedBytes))} ·{" "}
              {m.duration(oneDecimal(props.lastDurationMs / 1000))}
            </span>
          </div>
          <strong class="result-saved">{m.saved(percentText(totals.savedPercent))}</strong>
          <button
            type="button"
            class="ghost-button"
            onClick={() => {
              if (props.outputDir) props.onOpen(props.outputDir, true);
            }}
          >
            <FolderOpen size={15} aria-hidden="true" />
            {m.openOutput}
          </button>
        </div>
      )}
    </section>
  );
}
