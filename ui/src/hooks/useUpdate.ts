import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { errorText } from "../lib/format";
import { t2 } from "../lib/messages";
import type { Locale, UpdateManifest } from "../lib/types";
import { isNewerVersion } from "../lib/version";
import type { Shell } from "../shell";
import { useLatest } from "./useLatest";

/**
 * "checking" covers a check as well as a download and install; "idle" is
 * also where a failed silent check leaves the panel.
 */
export type UpdateState = "idle" | "checking" | "available" | "current" | "error";

/** The silent check runs once, this long after the page starts. */
export const SILENT_CHECK_DELAY_MS = 1500;

export interface UpdateHookState {
  updateState: UpdateState;
  /** The last successful check's manifest, newer or not; sent back unchanged to the download. */
  manifest: UpdateManifest | null;
  downloadPercent: number;
  shownVersion: string;
  /** A manual check; its failure shows in the notice and as the error state. */
  checkForUpdate(): Promise<void>;
  downloadAndInstall(): Promise<void>;
}

interface UpdateInputs {
  shell: Shell;
  locale: Locale;
  setNotice(text: string): void;
  /** Shown until a check reports the running program's version. */
  programVersion: string;
}

export function useUpdate({ shell, locale, setNotice, programVersion }: UpdateInputs): UpdateHookState {
  const [updateState, setState] = useState<UpdateState>("idle");
  const [manifest, setManifestState] = useState<UpdateManifest | null>(null);
  const [downloadPercent, setDownloadPercent] = useState(0);
  const [shownVersion, setShownVersion] = useState(programVersion);
  const latest = useLatest({ locale, setNotice });
  // Read synchronously: a second click, or the silent timer, can come before
  // the next rendering.
  const checking = useRef(false);
  const kept = useRef<UpdateManifest | null>(null);

  const setUpdateState = (state: UpdateState) => {
    checking.current = state === "checking";
    setState(state);
  };

  const check = useCallback(
    async (silent: boolean) => {
      // Never over a running check or download: the panel would stop
      // showing it, and a second download could start.
      if (checking.current) return;
      setUpdateState("checking");
      try {
        const [version, found] = await Promise.all([shell.getVersion(), shell.invoke("check_for_update", {})]);
        const { locale: now } = latest.current;
        const newer = isNewerVersion(found.version, version, now);
        setShownVersion(version);
        kept.current = found;
        setManifestState(found);
        setUpdateState(newer ? "available" : "current");
        if (newer) latest.current.setNotice(t2(now, `Version ${found.version} is available`, `发现新版本 ${found.version}`));
      } catch (error) {
        setUpdateState(silent ? "idle" : "error");
        if (!silent) {
          const text = errorText(error);
          latest.current.setNotice(t2(latest.current.locale, `Update check failed: ${text}`, `检查更新失败：${text}`));
        }
      }
    },
    [shell],
  );

  const checkForUpdate = useCallback(() => check(false), [check]);

  const downloadAndInstall = useCallback(async () => {
    const chosen = kept.current;
    if (!chosen || checking.current) return;
    setUpdateState("checking");
    setDownloadPercent(0);
    try {
      const path = await shell.invoke("download_update", { manifest: chosen });
      setDownloadPercent(100);
      latest.current.setNotice(t2(latest.current.locale, "Download verified. Starting installer…", "下载校验完成，正在启动安装程序…"));
      // On success the back-end ends the program; nothing more to do here.
      await shell.invoke("install_update", { path });
    } catch (error) {
      setUpdateState("error");
      const text = errorText(error);
      latest.current.setNotice(t2(latest.current.locale, `Update download failed: ${text}`, `更新下载失败：${text}`));
    }
  }, [shell]);

  // Progress is taken from every event, whatever the panel shows.
  useEffect(() => shell.listen("update-download-progress", (progress) => setDownloadPercent(progress.percent)), [shell]);

  useEffect(() => {
    const timer = setTimeout(() => void check(true), SILENT_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [check]);

  return { updateState, manifest, downloadPercent, shownVersion, checkForUpdate, downloadAndInstall };
}
