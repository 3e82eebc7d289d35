import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import type { Messages } from "../lib/messages";
import { ADVANCED_PRESETS, type AdvancedPreset } from "../lib/presets";
import type { AdvancedCompressionSettings } from "../lib/types";
import { Switch } from "./Switch";

interface Props {
  m: Messages;
  advanced: AdvancedCompressionSettings;
  onAdvanced(advanced: AdvancedCompressionSettings): void;
  onPreset(preset: AdvancedPreset): void;
  globalPassword: string;
  onGlobalPassword(password: string): void;
  preserveEncryption: boolean;
  onPreserveEncryption(on: boolean): void;
  /** The folder of the last folder scan; the structure switch shows only with one. */
  inputRoot: string;
  preserveStructure: boolean;
  onPreserveStructure(on: boolean): void;
  /** Further controls after the password field (the target-size field). */
  children?: ComponentChildren;
}

const inputValue = (event: Event) => (event.currentTarget as HTMLInputElement).value;

/**
 * Shown only in advanced mode. Stored values of the wrong type are shown as
 * text and sent as they are.
 */
export function AdvancedPanel(props: Props) {
  const { m, advanced } = props;
  // Starts at "custom" each time the panel is shown; does not follow the sliders.
  const [preset, setPreset] = useState<AdvancedPreset>("custom");
  return (
    <section class="advanced-panel compress-only">
      <label class="field">
        <span class="field-label">{m.preset}</span>
        <select
          value={preset}
          onChange={(event) => {
            const value = inputValue(event) as AdvancedPreset;
            setPreset(value);
            props.onPreset(value);
          }}
        >
          {ADVANCED_PRESETS.map(({ value, label }) => (
            <option key={value} value={value}>
              {m[label]}
            </option>
          ))}
        </select>
      </label>
      <label class="field">
        <span class="field-label">
          {m.targetDpi} <b>{String(advanced.targetDpi)} DPI</b>
        </span>
        <input
          type="range"
          min={72}
          max={300}
          step={4}
          value={String(advanced.targetDpi)}
          onInput={(event) => props.onAdvanced({ ...advanced, targetDpi: Number(inputValue(event)) })}
        />
      </label>
      <Switch label={m.autoGrayscale} checked={advanced.autoGrayscale === true} onChange={(on) => props.onAdvanced({ ...advanced, autoGrayscale: on })} />
      <Switch label={m.autoBlackWhite} checked={advanced.autoBlackWhite === true} onChange={(on) => props.onAdvanced({ ...advanced, autoBlackWhite: on })} />
      <label class="field">
        <span class="field-label">{m.pdfPassword}</span>
        <input
          type="password"
          autocomplete="off"
          placeholder={m.passwordOptional}
          value={props.globalPassword}
          onInput={(event) => props.onGlobalPassword(inputValue(event))}
        />
      </label>
      <label class="field">
        <span class="field-label">
          {m.jpegQuality} <b>{String(advanced.jpegQuality)}</b>
        </span>
        <input
          type="range"
          min={35}
          max={100}
          step={1}
          value={String(advanced.jpegQuality)}
          onInput={(event) => props.onAdvanced({ ...advanced, jpegQuality: Number(inputValue(event)) })}
        />
      </label>
      <Switch label={m.preserveEncryption} checked={props.preserveEncryption} onChange={props.onPreserveEncryption} />
      {props.inputRoot ? (
        <Switch label={m.preserveStructure} checked={props.preserveStructure} onChange={props.onPreserveStructure} />
      ) : (
        <span />
      )}
      {props.children}
    </section>
  );
}
