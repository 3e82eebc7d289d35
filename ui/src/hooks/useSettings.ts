import { useCallback, useEffect, useState } from "preact/hooks";
import { chooseFolder } from "../lib/dialogs";
import type { Messages } from "../lib/messages";
import { readSettings, STORAGE_KEYS, writeItem, type KeyValueStore } from "../lib/settings";
import type { AdvancedCompressionSettings, Profile } from "../lib/types";
import type { Shell } from "../shell";
import { useLatest } from "./useLatest";

export interface SettingsState {
  outputDir: string;
  quality: Profile;
  advancedEnabled: boolean;
  advanced: AdvancedCompressionSettings;
  setOutputDir(dir: string): void;
  setQuality(quality: Profile): void;
  setAdvancedEnabled(enabled: boolean): void;
  setAdvanced(advanced: AdvancedCompressionSettings): void;
  /** The choose-folder dialog; a chosen folder becomes `outputDir`. */
  pickOutputFolder(): Promise<void>;
}

/** The four persisted compression settings: read once, written at start and on every change. */
export function useSettings(shell: Shell, store: KeyValueStore, m: Messages): SettingsState {
  const [initial] = useState(() => readSettings(store));
  const [outputDir, setOutputDir] = useState(initial.outputDir);
  const [quality, setQuality] = useState<Profile>(initial.quality);
  const [advancedEnabled, setAdvancedEnabled] = useState(initial.advancedEnabled);
  const [advanced, setAdvanced] = useState<AdvancedCompressionSettings>(initial.advanced);

  useEffect(() => writeItem(store, STORAGE_KEYS.outputDir, outputDir), [store, outputDir]);
  useEffect(() => writeItem(store, STORAGE_KEYS.quality, quality), [store, quality]);
  useEffect(() => writeItem(store, STORAGE_KEYS.advancedEnabled, advancedEnabled ? "true" : "false"), [store, advancedEnabled]);
  useEffect(() => writeItem(store, STORAGE_KEYS.advanced, JSON.stringify(advanced)), [store, advanced]);

  const texts = useLatest(m);
  const pickOutputFolder = useCallback(async () => {
    const chosen = await chooseFolder(shell, { directory: true, title: texts.current.chooseOutput });
    if (chosen !== null) setOutputDir(chosen);
  }, [shell]);

  return {
    outputDir,
    quality,
    advancedEnabled,
    advanced,
    setOutputDir,
    setQuality,
    setAdvancedEnabled,
    setAdvanced,
    pickOutputFolder,
  };
}
