import { X } from "lucide-preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { useLatest } from "../hooks/useLatest";
import { t2 } from "../lib/messages";
import type { ComparisonData } from "../lib/previews";
import type { Locale } from "../lib/types";
import "../tools.css";

interface Props {
  locale: Locale;
  comparison: ComparisonData | null;
  onClose(): void;
}

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function PreviewCell({ image, alt, locale }: { image: string | null | undefined; alt: string; locale: Locale }) {
  return (
    <div class="comparison-cell">
      {image ? <img src={image} alt={alt} /> : <span class="preview-missing">{t2(locale, "Preview unavailable", "无可用预览")}</span>}
    </div>
  );
}

function Dialog({ locale, comparison, onClose }: Props & { comparison: ComparisonData }) {
  const dialog = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const close = useLatest(onClose);

  // Focus stays inside while the dialog is open and goes back to the opener after.
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeButton.current?.focus();
    const inside = (node: EventTarget | null) => node instanceof Node && !!dialog.current?.contains(node);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        close.current();
        return;
      }
      if (event.key !== "Tab" || !dialog.current) return;
      const focusable = [...dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((node) => !node.hasAttribute("disabled"));
      if (focusable.length === 0) return;
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      const active = document.activeElement;
      if (event.shiftKey ? active === first || !inside(active) : active === last || !inside(active)) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!inside(event.target)) closeButton.current?.focus();
    };
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("focusin", onFocusIn);
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  const rows = Math.max(comparison.before.length, comparison.after.length);
  const original = t2(locale, "Original", "原始文件");
  const compressed = t2(locale, "Compressed", "压缩结果");
  return (
    <div
      class="comparison-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div class="comparison-dialog" role="dialog" aria-modal="true" aria-labelledby="comparison-title" tabIndex={-1} ref={dialog}>
        <header class="comparison-head">
          <div class="comparison-heading">
            <h2 id="comparison-title">{t2(locale, "Before / after comparison", "压缩前后对比")}</h2>
            <span class="comparison-name">{comparison.name}</span>
          </div>
          <button type="button" class="icon-button" aria-label={t2(locale, "Close", "关闭")} ref={closeButton} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div class="comparison-columns">
          <span>{original}</span>
          <span>{compressed}</span>
        </div>
        <ol class="comparison-rows">
          {Array.from({ length: rows }, (_, index) => {
            const page = t2(locale, `Page ${index + 1}`, `第 ${index + 1} 页`);
            return (
              <li key={index} class="comparison-row">
                <div class="comparison-pair">
                  <PreviewCell image={comparison.before[index]} alt={`${original} · ${page}`} locale={locale} />
                  <PreviewCell image={comparison.after[index]} alt={`${compressed} · ${page}`} locale={locale} />
                </div>
                <span class="comparison-page">{page}</span>
              </li>
            );
          })}
        </ol>
      </div>
    </div>
  );
}

/** The before/after comparison of a done row; closes with its button, the backdrop or Escape. */
export function ComparisonDialog(props: Props) {
  return props.comparison ? <Dialog {...props} comparison={props.comparison} /> : null;
}
