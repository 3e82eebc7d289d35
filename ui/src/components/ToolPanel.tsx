import { Plus } from "lucide-preact";
import { useState } from "preact/hooks";
import type { OrganizerState } from "../hooks/useOrganizer";
import type { ToolsState } from "../hooks/useTools";
import { t2, type Messages } from "../lib/messages";
import type { SplitMode } from "../lib/pageRanges";
import type { Locale, QueueItem } from "../lib/types";
import { FolderButton } from "./FolderButton";
import { inputValue } from "./inputValue";
import { PageOrganizer } from "./PageOrganizer";
import { ResultArea } from "./ResultArea";
import type { ToolViewProps } from "./toolViewProps";
import "../tools.css";

export type ToolView = "merge" | "split" | "organize";

interface Props extends ToolViewProps {
  view: ToolView;
  queue: readonly QueueItem[];
  filePasswords: Readonly<Record<string, string>>;
  onFilePassword(path: string, password: string): void;
  organizer: OrganizerState;
}

const TEXTS: Record<ToolView, { heading: "mergePdf" | "splitPdf" | "organizePages"; help: "mergeHelp" | "splitHelp" | "organizeHelp" }> = {
  merge: { heading: "mergePdf", help: "mergeHelp" },
  split: { heading: "splitPdf", help: "splitHelp" },
  organize: { heading: "organizePages", help: "organizeHelp" },
};

function SplitOptions({ locale, m, tools }: { locale: Locale; m: Messages; tools: ToolsState }) {
  // The field keeps what is typed; only a number changes the pages per file.
  const [pagesText, setPagesText] = useState(String(tools.pagesPerFile));
  const modes: [SplitMode, string][] = [
    ["each", t2(locale, "One file per page", "每页一个文件")],
    ["fixed", t2(locale, "Every N pages", "每 N 页")],
    ["ranges", t2(locale, "Custom ranges", "指定范围")],
  ];
  return (
    <div class="split-options">
      <div class="split-modes">
        {modes.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            class={tools.splitMode === mode ? "split-mode active" : "split-mode"}
            aria-pressed={tools.splitMode === mode}
            onClick={() => tools.setSplitMode(mode)}
          >
            {label}
          </button>
        ))}
      </div>
      {tools.splitMode === "fixed" && (
        <label class="field pages-per-file">
          <span class="field-label">{t2(locale, "Pages per file", "每个文件页数")}</span>
          <input
            type="number"
            min={1}
            max={999}
            value={pagesText}
            onInput={(event) => {
              setPagesText(inputValue(event));
              tools.setPagesPerFileText(inputValue(event));
            }}
          />
        </label>
      )}
      {tools.splitMode === "ranges" && (
        <label class="field">
          <input type="text" value={tools.rangeText} placeholder={m.optionalRange} onInput={(event) => tools.setRangeText(inputValue(event))} />
        </label>
      )}
    </div>
  );
}

function WatermarkRow({ locale, tools, canRun, onRun }: { locale: Locale; tools: ToolsState; canRun: boolean; onRun(): void }) {
  return (
    <div class="watermark-row">
      <label class="field">
        <input
          type="text"
          maxLength={120}
          value={tools.watermarkText}
          placeholder={t2(locale, "Watermark text", "英文水印文字")}
          onInput={(event) => tools.setWatermarkText(inputValue(event))}
        />
      </label>
      <button type="button" class="ghost-button" disabled={!canRun || tools.watermarkText.trim() === ""} onClick={onRun}>
        {t2(locale, "Add watermark", "添加水印")}
      </button>
    </div>
  );
}

interface FileListProps {
  view: ToolView;
  locale: Locale;
  queue: readonly QueueItem[];
  filePasswords: Readonly<Record<string, string>>;
  onFilePassword(path: string, password: string): void;
  tools: ToolsState;
}

function ToolFileList({ view, locale, queue, filePasswords, onFilePassword, tools }: FileListProps) {
  const merge = view === "merge";
  return (
    <ol class="tool-files">
      {queue.map((row, index) => (
        <li
          key={`${index}:${row.path}`}
          class={merge && tools.draggedIndex === index ? "tool-file dragged" : "tool-file"}
          data-path={row.path}
          draggable={merge}
          onDragStart={
            merge
              ? (event) => {
                  event.dataTransfer?.setData("text/plain", String(index));
                  tools.setDraggedIndex(index);
                }
              : undefined
          }
          onDragOver={merge ? (event) => event.preventDefault() : undefined}
          onDrop={
            merge
              ? (event) => {
                  event.preventDefault();
                  tools.moveMergeRow(index);
                }
              : undefined
          }
          onDragEnd={merge ? () => tools.setDraggedIndex(null) : undefined}
        >
          <span class="tool-file-name" title={row.path}>
            {`${merge ? "⋮⋮ " : ""}${index + 1}. ${row.name}`}
          </span>
          <label class="field">
            <input
              type="password"
              autocomplete="off"
              placeholder={t2(locale, "Password (if any)", "密码（如有）")}
              value={filePasswords[row.path] ?? ""}
              onInput={(event) => onFilePassword(row.path, inputValue(event))}
            />
          </label>
        </li>
      ))}
    </ol>
  );
}

/** The shared panel of the merge, split and organize views; it lists the queue. */
export function ToolPanel(props: Props) {
  const { view, locale, m, queue, outputDir, tools, organizer } = props;
  const { busy } = tools;
  const texts = TEXTS[view];
  const runDisabled = busy || queue.length === 0 || !outputDir || (view === "merge" && queue.length < 2);
  return (
    <section class="tool-card" data-panel={view}>
      <span class="tool-eyebrow">{m.localPdfTool}</span>
      <h2>{m[texts.heading]}</h2>
      <p class="tool-help">{m[texts.help]}</p>
      {view === "merge" && (
        <label class="field">
          <span class="field-label">{t2(locale, "Output filename", "输出文件名")}</span>
          <input
            type="text"
            value={tools.mergeFilename}
            placeholder="merged.pdf"
            onInput={(event) => tools.setMergeFilename(inputValue(event))}
          />
        </label>
      )}
      {view === "split" && <SplitOptions locale={locale} m={m} tools={tools} />}
      {view === "organize" && organizer.pageCount > 0 && (
        <>
          <WatermarkRow locale={locale} tools={tools} canRun={!!outputDir && !busy} onRun={tools.addWatermark} />
          <PageOrganizer
            locale={locale}
            organizer={organizer}
            canNumber={!!outputDir && !busy}
            onAddPageNumbers={tools.addPageNumbers}
          />
        </>
      )}
      <div class="tool-buttons">
        <button type="button" class="ghost-button" onClick={props.onPickPdf}>
          <Plus size={15} aria-hidden="true" />
          {m.addPdf}
        </button>
        <FolderButton outputDir={outputDir} m={m} onPick={props.onPickOutput} />
        <button type="button" class="primary-button compact run-tool" disabled={runDisabled} onClick={tools.runSelectedTool}>
          {busy ? m.working : m.runTool}
        </button>
      </div>
      {queue.length > 0 && (
        <ToolFileList
          view={view}
          locale={locale}
          queue={queue}
          filePasswords={props.filePasswords}
          onFilePassword={props.onFilePassword}
          tools={tools}
        />
      )}
      <ResultArea result={tools.toolResult} failureLabel={m.toolError} onOpen={props.onOpen} />
    </section>
  );
}
