import { Plus, ShieldCheck } from "lucide-preact";
import { t2 } from "../lib/messages";
import type { AnalysisResult, Locale } from "../lib/types";
import { FolderButton } from "./FolderButton";
import { InfoPanel } from "./InfoPanel";
import { ResultArea } from "./ResultArea";
import type { ToolViewProps } from "./toolViewProps";


function AnalysisChips({ analysis, locale }: { analysis: AnalysisResult; locale: Locale }) {
  const count = (value: number, en: string, zh: string) => `${value} ${t2(locale, en, zh)}`;
  return (
    <div class="analysis-chips">
      <span class="analysis-chip">
        <b>{count(analysis.pages, "pages", "页")}</b>
      </span>
      <span class="analysis-chip">{count(analysis.images, "images", "张图片")}</span>
      <span class="analysis-chip">{count(analysis.metadataFields, "metadata fields", "项元数据")}</span>
      <span class="analysis-chip">{count(analysis.attachments, "attachments", "个附件入口")}</span>
      <span class={analysis.hasJavascript ? "analysis-chip warning" : "analysis-chip"}>
        {analysis.hasJavascript ? t2(locale, "JavaScript found", "包含脚本") : t2(locale, "No JavaScript", "无脚本")}
      </span>
    </div>
  );
}

/** Inspects the first queued PDF and writes a copy without metadata, scripts, open actions and attachment entries. */
export function PrivacyView({ locale, m, tools, hasFiles, outputDir, onPickPdf, onPickOutput, onOpen }: ToolViewProps) {
  const { busy } = tools;
  return (
    <InfoPanel
      panel="privacy"
      icon={<ShieldCheck size={30} />}
      heading={t2(locale, "PDF privacy inspection", "PDF 隐私检查与清理")}
      description={t2(
        locale,
        "Inspect and remove metadata, scripts, open actions and attachment entries. The original stays untouched.",
        "检查并移除文档元数据、嵌入脚本、打开动作和附件入口。原文件不会改变。",
      )}
    >
      <div class="info-buttons">
        <button type="button" class="ghost-button" onClick={onPickPdf}>
          <Plus size={15} aria-hidden="true" />
          {m.addPdf}
        </button>
        <FolderButton outputDir={outputDir} m={m} onPick={onPickOutput} />
        <button type="button" class="ghost-button" disabled={!hasFiles || busy} onClick={tools.inspectFirstFile}>
          {t2(locale, "Inspect", "检查")}
        </button>
        <button type="button" class="primary-button compact" disabled={!hasFiles || !outputDir || busy} onClick={tools.createPrivateCopy}>
          {t2(locale, "Create private copy", "生成隐私副本")}
        </button>
      </div>
      {tools.analysis && <AnalysisChips analysis={tools.analysis} locale={locale} />}
      <ResultArea result={tools.toolResult} onOpen={onOpen} />
    </InfoPanel>
  );
}
