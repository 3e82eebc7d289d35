// The whole page: `App` owns the state through the hooks below and hands
// each view and panel what it shows and the routines it may run.
import { useCallback, useEffect, useMemo, useState } from "preact/hooks";
import { AboutView } from "./components/AboutView";
import { ActionDock } from "./components/ActionDock";
import { AdvancedPanel } from "./components/AdvancedPanel";
import { ComparisonDialog } from "./components/ComparisonDialog";
import { ConvertView } from "./components/ConvertView";
import { DropZone } from "./components/DropZone";
import { Footer } from "./components/Footer";
import { Hero } from "./components/Hero";
import { HistoryPanel } from "./components/HistoryPanel";
import { NoticeBanner } from "./components/NoticeBanner";
import { PrivacyView } from "./components/PrivacyView";
import { QueueCard } from "./components/QueueCard";
import { SideRail } from "./components/SideRail";
import { ToolPanel } from "./components/ToolPanel";
import { TargetSizeField } from "./components/TargetSizeField";
import { TopBar } from "./components/TopBar";
import { UpdatePanel } from "./components/UpdatePanel";
import { useBatch } from "./hooks/useBatch";
import { useBatchOptions } from "./hooks/useBatchOptions";
import { useComparison } from "./hooks/useComparison";
import { useDiagnostics } from "./hooks/useDiagnostics";
import { useDragDrop } from "./hooks/useDragDrop";
import { useHistory } from "./hooks/useHistory";
import { useLocale } from "./hooks/useLocale";
import { useOrganizer } from "./hooks/useOrganizer";
import { useQueue } from "./hooks/useQueue";
import { useSettings } from "./hooks/useSettings";
import { useTargetSize } from "./hooks/useTargetSize";
import { useTools } from "./hooks/useTools";
import { useUpdate } from "./hooks/useUpdate";
import { APP_VERSION } from "./lib/appVersion";
import { t2 } from "./lib/messages";
import { presetSettings, type AdvancedPreset } from "./lib/presets";
import type { KeyValueStore } from "./lib/settings";
import { queueTotals } from "./lib/totals";
import type { ViewId } from "./lib/types";
import type { Shell } from "./shell";

export interface AppProps {
  shell: Shell;
  store: KeyValueStore;
  /** The system's preferred language tag. */
  systemLanguage?: string;
}

export function App({ shell, store, systemLanguage }: AppProps) {
  const { locale, m, setLocale } = useLocale(shell, store, systemLanguage);
  const [view, setView] = useState<ViewId>("compress");
  const [notice, setNotice] = useState("");
  const update = useUpdate({ shell, locale, setNotice, programVersion: APP_VERSION });
  const { shownVersion } = update;
  const settings = useSettings(shell, store, m);
  const queue = useQueue(shell, m);
  const options = useBatchOptions();
  const { history, addHistoryEntry, clearHistory } = useHistory(store);
  const batch = useBatch({
    shell,
    queue,
    settings,
    options,
    addHistoryEntry,
    setNotice,
    cancelFailedText: t2(locale, "Could not cancel. Try again.", "取消请求失败，请重试"),
  });
  const dragging = useDragDrop(shell, queue.addFiles);
  const organizer = useOrganizer({ shell, view, queue: queue.queue, ...options });
  const tools = useTools({ shell, view, queue, outputDir: settings.outputDir, options, organizer, locale, m });
  const comparison = useComparison({ shell, options, locale, setNotice });
  const target = useTargetSize({ shell, queue, outputDir: settings.outputDir, options, batch, setNotice, setToolResult: tools.setToolResult });
  const exportDiagnostics = useDiagnostics(shell, settings.outputDir, tools.setToolResult);

  // Files named on the command line join the queue; then the page counts as ready.
  const [ready, setReady] = useState(false);
  const { addFiles } = queue;
  useEffect(() => {
    shell
      .invoke("startup_files", {})
      .then((paths) => addFiles(paths))
      .catch(() => {})
      .finally(() => setReady(true));
  }, [shell, addFiles]);

  const openPath = useCallback(
    (path: string, reveal: boolean) => {
      shell.invoke("open_result", { path, reveal }).catch(() => {});
    },
    [shell],
  );

  const { setAdvanced, setAdvancedEnabled } = settings;
  const applyPreset = useCallback(
    (preset: AdvancedPreset) => {
      const chosen = presetSettings(preset);
      if (!chosen) return;
      setAdvancedEnabled(true);
      setAdvanced(chosen);
    },
    [setAdvanced, setAdvancedEnabled],
  );

  const closeNotice = useCallback(() => setNotice(""), []);
  const { runBatch, cancelBatch } = batch;
  const retryFailed = useCallback(() => runBatch(true), [runBatch]);
  const compressAll = useCallback(() => runBatch(false), [runBatch]);
  const { advancedEnabled } = settings;
  const toggleAdvanced = useCallback(() => setAdvancedEnabled(!advancedEnabled), [setAdvancedEnabled, advancedEnabled]);

  const totals = useMemo(() => queueTotals(queue.queue), [queue.queue]);
  const hasFiles = queue.queue.length > 0;
  const toolViewProps = {
    locale,
    m,
    tools,
    hasFiles,
    outputDir: settings.outputDir,
    onPickPdf: queue.pickPdfFiles,
    onPickOutput: settings.pickOutputFolder,
    onOpen: openPath,
  };
  const toolView = view === "merge" || view === "split" || view === "organize" ? view : null;
  const stageClass = [
    "stage",
    hasFiles ? "has-files" : "is-empty",
    view === "compress" ? "" : "tool-mode",
    settings.advancedEnabled ? "advanced-open" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return (
    <div class={`app view-${view}`} data-ready={ready ? "true" : undefined} data-locale={locale}>
      <NoticeBanner notice={notice} onClose={closeNotice} />
      <SideRail view={view} onView={setView} locale={locale} m={m} shownVersion={shownVersion} />
      <TopBar locale={locale} onLocale={setLocale} m={m} />
      <main class="stage-scroll">
        <div class={stageClass}>
        <Hero m={m} />
        {view === "about" && (
          <AboutView
            locale={locale}
            m={m}
            shownVersion={shownVersion}
            outputDir={settings.outputDir}
            onPickOutput={settings.pickOutputFolder}
            onExportDiagnostics={exportDiagnostics}
            toolResult={tools.toolResult}
            onOpen={openPath}
          />
        )}
        {view === "about" && <HistoryPanel history={history} locale={locale} onClear={clearHistory} />}
        {view === "privacy" && <PrivacyView {...toolViewProps} />}
        {view === "convert" && <ConvertView {...toolViewProps} />}
        {toolView && (
          <ToolPanel
            view={toolView}
            {...toolViewProps}
            queue={queue.queue}
            filePasswords={options.filePasswords}
            onFilePassword={options.setFilePassword}
            organizer={organizer}
          />
        )}
        {hasFiles ? (
          <QueueCard
            queue={queue.queue}
            totals={totals}
            running={batch.running}
            cancelling={batch.cancelling}
            elapsedSeconds={batch.elapsedSeconds}
            lastDurationMs={batch.lastDurationMs}
            outputDir={settings.outputDir}
            dragging={dragging}
            locale={locale}
            m={m}
            onAddMore={queue.pickPdfFiles}
            onAddFolder={queue.addFolderToQueue}
            onRetryFailed={retryFailed}
            onClear={queue.clearQueue}
            onRemove={queue.removeFile}
            onOpen={openPath}
            onCompare={comparison.openComparison}
          />
        ) : (
          <DropZone m={m} dragging={dragging} onPick={queue.pickPdfFiles} />
        )}
        {settings.advancedEnabled && (
          <AdvancedPanel
            m={m}
            advanced={settings.advanced}
            onAdvanced={settings.setAdvanced}
            onPreset={applyPreset}
            globalPassword={options.globalPassword}
            onGlobalPassword={options.setGlobalPassword}
            preserveEncryption={options.preserveEncryption}
            onPreserveEncryption={options.setPreserveEncryption}
            inputRoot={queue.inputRoot}
            preserveStructure={options.preserveStructure}
            onPreserveStructure={options.setPreserveStructure}
          >
            <TargetSizeField locale={locale} target={target} hasFiles={hasFiles} outputDir={settings.outputDir} running={batch.running} />
          </AdvancedPanel>
        )}
        <ActionDock
          m={m}
          quality={settings.quality}
          onQuality={settings.setQuality}
          advancedEnabled={settings.advancedEnabled}
          onToggleAdvanced={toggleAdvanced}
          outputDir={settings.outputDir}
          onPickOutput={settings.pickOutputFolder}
          fileCount={queue.queue.length}
          running={batch.running}
          cancelling={batch.cancelling}
          onCompress={compressAll}
          onCancel={cancelBatch}
        />
        </div>
      </main>
      {view === "about" && (
        <UpdatePanel
          locale={locale}
          shownVersion={shownVersion}
          updateState={update.updateState}
          downloadPercent={update.downloadPercent}
          manifest={update.manifest}
          onCheck={update.checkForUpdate}
          onDownload={update.downloadAndInstall}
        />
      )}
      <ComparisonDialog locale={locale} comparison={comparison.comparison} onClose={comparison.closeComparison} />
      <Footer m={m} shownVersion={shownVersion} />
    </div>
  );
}
