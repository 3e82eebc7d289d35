import { FolderOpen, SlidersHorizontal, X, Zap } from "lucide-preact";
import type { Messages } from "../lib/messages";
import { PROFILES, type Profile } from "../lib/types";
import { pure } from "./pure";

interface Props {
  m: Messages;
  quality: Profile;
  onQuality(quality: Profile): void;
  advancedEnabled: boolean;
  onToggleAdvanced(): void;
  outputDir: string;
  onPickOutput(): void;
  fileCount: number;
  running: boolean;
  cancelling: boolean;
  onCompress(): void;
  onCancel(): void;
}

export const ActionDock = pure(function ActionDock(props: Props) {
  const { m, running } = props;
  return (
    <section class="action-dock compress-only">
      <div class="profile-block">
        <div class="profile-head">
          <span class="dock-label">{m.compressionLevel}</span>
          <button
            type="button"
            class={props.advancedEnabled ? "advanced-toggle on" : "advanced-toggle"}
            aria-pressed={props.advancedEnabled}
            disabled={running}
            onClick={props.onToggleAdvanced}
          >
            <SlidersHorizontal size={14} aria-hidden="true" />
            {m.advanced}
          </button>
        </div>
        <div class="segments" role="group" aria-label={m.compressionLevel}>
          {PROFILES.map((profile) => (
            <button
              key={profile}
              type="button"
              class={profile === props.quality ? "segment active" : "segment"}
              aria-pressed={profile === props.quality}
              disabled={running || props.advancedEnabled}
              onClick={() => props.onQuality(profile)}
            >
              {m[profile]}
            </button>
          ))}
        </div>
      </div>
      <button type="button" class="output-picker" disabled={running} onClick={props.onPickOutput}>
        <span class="folder-tile" aria-hidden="true">
          <FolderOpen size={20} />
        </span>
        <span class="output-text">
          <span class="dock-label">{m.outputFolder}</span>
          <span class="output-path" title={props.outputDir || undefined}>
            {props.outputDir || m.chooseFolder}
          </span>
        </span>
      </button>
      {running ? (
        <button type="button" class="primary-button cancel" disabled={props.cancelling} onClick={props.onCancel}>
          <X size={18} aria-hidden="true" />
          {props.cancelling ? m.cancelling : m.cancel}
        </button>
      ) : (
        <button
          type="button"
          class="primary-button"
          disabled={props.fileCount === 0 || !props.outputDir}
          onClick={props.onCompress}
        >
          <Zap size={18} fill="currentColor" aria-hidden="true" />
          {m.compressFiles(props.fileCount)}
        </button>
      )}
    </section>
  );
});
