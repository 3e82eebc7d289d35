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

interface SliderProps {
  label: string;
  /** The value as the label shows it. */
  shown: string;
  value: unknown;
  min: number;
  max: number;
  step: number;
  onValue(value: number): void;
}

function SliderField({ label, shown, value, min, max, step, onValue }: SliderProps) {
  return (
    <label class="field">
      <span class="field-label">
        {label} <b>{shown}</b>
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={String(value)}
        onInput={(event) => onValue(Number(inputValue(event)))}
      />
    </label>
  );
}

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
      <SliderField
        label={m.targetDpi}
        shown={`${String(advanced.targetDpi)} DPI`}
        value={advanced.targetDpi}
        min={72}
        max={300}
        step={4}
        onValue={(targetDpi) => props.onAdvanced({ ...advanced, targetDpi })}
      />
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
      <SliderField
        label={m.jpegQuality}
        shown={String(advanced.jpegQuality)}
        value={advanced.jpegQuality}
        min={35}
        max={100}
        step={1}
        onValue={(jpegQuality) => props.onAdvanced({ ...advanced, jpegQuality })}
      />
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
