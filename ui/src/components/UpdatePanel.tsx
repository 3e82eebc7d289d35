import { Download, RefreshCw } from "lucide-preact";
import type { UpdateState } from "../hooks/useUpdate";
import { formatBytes, percentText } from "../lib/format";
import { t2 } from "../lib/messages";
import type { Locale, UpdateManifest } from "../lib/types";

interface Props {
  locale: Locale;
  shownVersion: string;
  updateState: UpdateState;
  downloadPercent: number;
  manifest: UpdateManifest | null;
  onCheck(): void;
  onDownload(): void;
}

function StatusLine({ locale, updateState, downloadPercent, manifest }: Omit<Props, "shownVersion" | "onCheck" | "onDownload">) {
  if (updateState === "checking" && downloadPercent > 0) {
    const percent = percentText(downloadPercent);
    return (
      <div class="update-progress">
        <span class="update-status">{t2(locale, `Downloading ${percent}%`, `正在下载 ${percent}%`)}</span>
        <div class="update-track">
          <div class="update-bar" style={{ width: `${Math.min(downloadPercent, 100)}%` }} />
        </div>
      </div>
    );
  }
  if (updateState === "available" && manifest) {
    const size = formatBytes(manifest.bytes);
    return (
      <span class="update-status good">
        {t2(locale, `Version ${manifest.version} · ${size}`, `新版本 ${manifest.version} · ${size}`)}
      </span>
    );
  }
  if (updateState === "current") return <span class="update-status good">{t2(locale, "You're up to date", "已经是最新版本")}</span>;
  if (updateState === "error")
    return <span class="update-status bad">{t2(locale, "Update failed. Try again later.", "更新失败，请稍后重试")}</span>;
  return null;
}

/** The software-update card, fixed on the window in the about view. */
export function UpdatePanel(props: Props) {
  const { locale, shownVersion, updateState, downloadPercent, manifest } = props;
  const checking = updateState === "checking";
  return (
    <aside class="update-panel" data-update-state={updateState}>
      <div class="update-text">
        <strong>{t2(locale, "Software updates", "软件更新")}</strong>
        <span class="update-version">{t2(locale, `Current version ${shownVersion}`, `当前版本 ${shownVersion}`)}</span>
        <StatusLine locale={locale} updateState={updateState} downloadPercent={downloadPercent} manifest={manifest} />
      </div>
      <button type="button" class="ghost-button" disabled={checking} onClick={props.onCheck}>
        <RefreshCw size={14} aria-hidden="true" />
        {checking && downloadPercent === 0
          ? t2(locale, "Checking…", "检查中…")
          : t2(locale, "Check for updates", "检查更新")}
      </button>
      {updateState === "available" && manifest && (
        <button type="button" class="primary-button update-install" onClick={props.onDownload}>
          <Download size={16} aria-hidden="true" />
          {t2(locale, "Download and install", "下载并自动安装")}
        </button>
      )}
    </aside>
  );
}
