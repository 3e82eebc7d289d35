import { Check, ExternalLink, FileText, FolderSearch, LayoutGrid, Trash, X } from "lucide-preact";
import { formatBytes, percentText } from "../lib/format";
import { t2, type Messages } from "../lib/messages";
import { fileErrorText, imageDetailsText } from "../lib/rowText";
import { rowSaving } from "../lib/totals";
import type { Locale, QueueItem } from "../lib/types";
import { pure } from "./pure";

export interface QueueRowProps {
  row: QueueItem;
  /** 1-based place in the queue, and the queue's length, for assistive technology. */
  position: number;
  count: number;
  running: boolean;
  locale: Locale;
  m: Messages;
  onRemove(path: string): void;
  onOpen(path: string, reveal: boolean): void;
  /** The before/after comparison of a done row; no button without it. */
  onCompare?: (row: QueueItem) => void;
}

function detailLine(row: QueueItem, m: Messages): string {
  const parts = [formatBytes(row.size)];
  if (row.status === "done") {
    const images = imageDetailsText(row, m);
    if (images) parts.push(images);
  }
  if (row.status === "error") parts.push(fileErrorText(row, m));
  if (row.usedOriginal === true) parts.push(m.alreadyOptimized);
  return parts.join(" · ");
}

function StatusTile({ status }: { status: QueueItem["status"] }) {
  if (status === "done")
    return (
      <span class="status-tile done" aria-hidden="true">
        <Check size={18} />
      </span>
    );
  if (status === "error")
    return (
      <span class="status-tile error" aria-hidden="true">
        <X size={18} />
      </span>
    );
  return (
    <span class={status === "processing" ? "status-tile processing" : "status-tile"} aria-hidden="true">
      <FileText size={18} />
    </span>
  );
}

export const QueueRow = pure(function QueueRow({ row, position, count, running, locale, m, onRemove, onOpen, onCompare }: QueueRowProps) {
  const saving = rowSaving(row);
  const outputPath = row.status === "done" ? row.outputPath : undefined;
  return (
    <li class={`queue-row status-${row.status}`} data-path={row.path} aria-posinset={position} aria-setsize={count}>
      <StatusTile status={row.status} />
      <div class="row-main">
        <span class="row-name" title={row.path}>
          {row.name}
        </span>
        <span class="row-detail">{detailLine(row, m)}</span>
      </div>
      {saving !== null && <span class="saving-badge">−{percentText(saving)}%</span>}
      {row.status === "processing" && (
        <span class="row-processing">
          <span class="pulse-dot" aria-hidden="true" />
          {m.processing}
        </span>
      )}
      {outputPath && (
        <span class="row-actions">
          {onCompare && (
            <button
              type="button"
              class="icon-button"
              title={t2(locale, "Compare before and after", "压缩前后对比")}
              aria-label={t2(locale, "Compare before and after", "压缩前后对比")}
              onClick={() => onCompare(row)}
            >
              <LayoutGrid size={16} aria-hidden="true" />
            </button>
          )}
          <button type="button" class="icon-button" title={m.openFile} aria-label={m.openFile} onClick={() => onOpen(outputPath, false)}>
            <ExternalLink size={16} aria-hidden="true" />
          </button>
          <button
            type="button"
            class="icon-button"
            title={m.showInFolder}
            aria-label={m.showInFolder}
            onClick={() => onOpen(outputPath, true)}
          >
            <FolderSearch size={16} aria-hidden="true" />
          </button>
        </span>
      )}
      {!running && (
        <button type="button" class="icon-button remove" title={m.remove} aria-label={m.remove} onClick={() => onRemove(row.path)}>
          <Trash size={16} aria-hidden="true" />
        </button>
      )}
    </li>
  );
});
