import { ShieldCheck } from "lucide-preact";
import { t2, type Messages } from "../lib/messages";
import type { Locale } from "../lib/types";
import { FolderButton } from "./FolderButton";
import { InfoPanel } from "./InfoPanel";
import { ResultArea } from "./ResultArea";

interface Props {
  locale: Locale;
  m: Messages;
  shownVersion: string;
  outputDir: string;
  onPickOutput(): void;
  onExportDiagnostics(): void;
  /** Whatever the last tool left, also one of another view. */
  toolResult: string;
  onOpen(path: string, reveal: boolean): void;
}

export function AboutView({ locale, m, shownVersion, outputDir, onPickOutput, onExportDiagnostics, toolResult, onOpen }: Props) {
  return (
    <InfoPanel
      panel="about"
      icon={<ShieldCheck size={30} />}
      heading={t2(locale, "About Quorvel", "关于夸沃")}
      description={t2(
        locale,
        `Version ${shownVersion} · PDFs are processed locally. No uploads, ads, or automatic telemetry.`,
        `版本 ${shownVersion} · PDF 始终在本机处理，不上传文件，不包含广告或自动遥测。`,
      )}
    >
      <div class="privacy-block">
        <strong>{t2(locale, "Privacy", "隐私承诺")}</strong>
        <span>
          {t2(
            locale,
            "Only settings are stored locally. Diagnostics contain no PDF content or file paths.",
            "仅在本机保存语言、输出目录和压缩设置。诊断信息不包含 PDF 内容和文件路径。",
          )}
        </span>
      </div>
      <div class="info-buttons">
        <FolderButton outputDir={outputDir} m={m} onPick={onPickOutput} />
        <button type="button" class="primary-button" disabled={!outputDir} onClick={onExportDiagnostics}>
          {t2(locale, "Export diagnostics", "导出诊断信息")}
        </button>
      </div>
      <ResultArea result={toolResult} onOpen={onOpen} />
    </InfoPanel>
  );
}
