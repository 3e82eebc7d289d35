import type { OrganizerState } from "../hooks/useOrganizer";
import { t2 } from "../lib/messages";
import type { Locale } from "../lib/types";
import "../tools.css";

interface Props {
  locale: Locale;
  organizer: OrganizerState;
  /** "Add page numbers" is possible (a folder is chosen and no tool runs). */
  canNumber: boolean;
  onAddPageNumbers(): void;
}

interface ChipProps {
  page: number;
  index: number;
  count: number;
  degrees: number;
  preview: string | undefined;
  locale: Locale;
  organizer: OrganizerState;
}

function PageChip({ page, index, count, degrees, preview, locale, organizer }: ChipProps) {
  return (
    <li class="page-chip" data-page={page}>
      <div class="page-thumb">
        {preview ? (
          <img
            src={preview}
            alt={t2(locale, `Page ${page} preview`, `第 ${page} 页预览`)}
            style={{ transform: `rotate(${degrees}deg)` }}
            draggable={false}
          />
        ) : (
          <span class="page-number" style={{ transform: `rotate(${degrees}deg)` }}>
            {page}
          </span>
        )}
      </div>
      <span class="page-label">{t2(locale, `Page ${page} · ${degrees}°`, `第 ${page} 页 · ${degrees}°`)}</span>
      <div class="page-buttons">
        <button type="button" disabled={index === 0} onClick={() => organizer.movePage(index, -1)}>
          ←
        </button>
        <button type="button" onClick={() => organizer.rotatePage(page)}>
          ↻
        </button>
        <button type="button" disabled={index === count - 1} onClick={() => organizer.movePage(index, 1)}>
          →
        </button>
        <button type="button" class="delete" disabled={count === 1} onClick={() => organizer.deletePage(page)}>
          ×
        </button>
      </div>
    </li>
  );
}

/** The kept pages of the first queued file as chips: move, turn and delete them, undo or start over. */
export function PageOrganizer({ locale, organizer, canNumber, onAddPageNumbers }: Props) {
  const { pageOrder, pageCount, rotations, pagePreviews } = organizer;
  return (
    <div class="page-organizer">
      <div class="organizer-actions">
        <button type="button" class="ghost-button" disabled={organizer.undoStack.length === 0} onClick={organizer.undoPageOrder}>
          {t2(locale, "Undo", "撤销")}
        </button>
        <button type="button" class="ghost-button" onClick={organizer.resetPageOrder}>
          {t2(locale, "Reset order", "恢复原顺序")}
        </button>
        <button type="button" class="ghost-button" disabled={!canNumber} onClick={onAddPageNumbers}>
          {t2(locale, "Add page numbers", "添加页码")}
        </button>
        <span class="kept-count">
          {t2(locale, `${pageOrder.length}/${pageCount} pages kept`, `保留 ${pageOrder.length}/${pageCount} 页`)}
        </span>
      </div>
      <ol class="page-grid">
        {pageOrder.map((page, index) => (
          <PageChip
            key={page}
            page={page}
            index={index}
            count={pageOrder.length}
            degrees={rotations[page] ?? 0}
            preview={pagePreviews[page]}
            locale={locale}
            organizer={organizer}
          />
        ))}
      </ol>
    </div>
  );
}
