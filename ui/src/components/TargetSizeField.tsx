import type { TargetSizeState } from "../hooks/useTargetSize";
import { t2 } from "../lib/messages";
import type { Locale } from "../lib/types";
import { inputValue } from "./inputValue";
import "../tools.css";

interface Props {
  locale: Locale;
  target: TargetSizeState;
  hasFiles: boolean;
  outputDir: string;
  running: boolean;
}

/** Compresses the first queued file down to a size in megabytes. */
export function TargetSizeField({ locale, target, hasFiles, outputDir, running }: Props) {
  return (
    <div class="target-size">
      <label class="field">
        <span class="field-label">{t2(locale, "Target size (MB)", "目标大小（MB）")}</span>
        <input
          type="number"
          min={0.1}
          step={0.1}
          placeholder={t2(locale, "e.g. 10", "例如 10")}
          value={target.targetMbText}
          onInput={(event) => target.setTargetMbText(inputValue(event))}
        />
      </label>
      <button
        type="button"
        class="ghost-button"
        disabled={!hasFiles || !outputDir || !target.targetValid || running}
        onClick={target.compressToTarget}
      >
        {t2(locale, "Compress to target", "压到目标大小")}
      </button>
    </div>
  );
}
