import { FileText } from "lucide-preact";
import { baseName } from "../lib/format";
import { t2 } from "../lib/messages";
import { FolderButton } from "./FolderButton";
import { InfoPanel } from "./InfoPanel";
import { ResultArea } from "./ResultArea";
import type { ToolViewProps } from "./toolViewProps";


/** Images into one PDF; the main image of each scanned page of the first queued PDF out as PNG. */
export function ConvertView({ locale, m, tools, hasFiles, outputDir, onPickPdf, onPickOutput, onOpen }: ToolViewProps) {
  const { busy, imagePaths } = tools;
  return (
    <InfoPanel
      panel="convert"
      icon={<FileText size={30} />}
      heading={t2(locale, "Images and PDF conversion", "图片与 PDF 转换")}
      description={t2(
        locale,
        "Combine JPG/PNG files into a PDF, or export main scanned-page images as PNG.",
        "将 JPG/PNG 合并为 PDF，或将扫描型 PDF 的页面主图导出为 PNG。",
      )}
    >
      <div class="info-buttons">
        <button type="button" class="ghost-button" onClick={tools.chooseImages}>
          {t2(locale, "Choose images", "选择图片")}
        </button>
        <button type="button" class="ghost-button" onClick={onPickPdf}>
          {t2(locale, "Choose scanned PDF", "选择扫描 PDF")}
        </button>
        <FolderButton outputDir={outputDir} m={m} onPick={onPickOutput} />
        <button
          type="button"
          class="primary-button compact"
          disabled={imagePaths.length === 0 || !outputDir || busy}
          onClick={tools.imagesToPdf}
        >
          {t2(locale, "Images to PDF", "图片生成 PDF")}
        </button>
        <button type="button" class="primary-button compact" disabled={!hasFiles || !outputDir || busy} onClick={tools.exportScannedPages}>
          {t2(locale, "Export scanned pages", "扫描页导出 PNG")}
        </button>
      </div>
      {imagePaths.length > 0 && (
        <ol class="tool-files image-list">
          {imagePaths.map((path, index) => (
            <li key={`${index}:${path}`} title={path}>
              {`${index + 1}. ${baseName(path)}`}
            </li>
          ))}
        </ol>
      )}
      <ResultArea result={tools.toolResult} onOpen={onOpen} />
    </InfoPanel>
  );
}
