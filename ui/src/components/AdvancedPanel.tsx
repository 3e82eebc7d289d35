import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import type { Messages } from "../lib/messages";
import { ADVANCED_PRESETS, type AdvancedPreset } from "../lib/presets";
import type { AdvancedCompressionSettings } from "../lib/types";
import { inputValue } from "./inputValue";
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

interface SliderProps {
  /** Class placing the field in the panel's grid. */
  area: string;
  label: string;
  /** The value as the label shows it. */
  shown: string;
  value: unknown;
  min: number;
  max: number;
  step: number;
  onValue(value: number): void;
}

function SliderField({ area, label, shown, value, min, max, step, onValue }: SliderProps) {
  return (
    <label class={`field ${area}`}>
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
      {/* In the order of the list; the style sheet places them in the grid. */}
      <label class="field at-preset">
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
        area="at-dpi"
        label={m.targetDpi}
        shown={`${String(advanced.targetDpi)} DPI`}
        value={advanced.targetDpi}
        min={72}
        max={300}
        step={4}
        onValue={(targetDpi) => props.onAdvanced({ ...advanced, targetDpi })}
      />
      <SliderField
        area="at-quality"
        label={m.jpegQuality}
        shown={String(advanced.jpegQuality)}
        value={advanced.jpegQuality}
        min={35}
        max={100}
        step={1}
        onValue={(jpegQuality) => props.onAdvanced({ ...advanced, jpegQuality })}
      />
      <Switch class="at-grey" label={m.autoGrayscale} checked={advanced.autoGrayscale === true} onChange={(on) => props.onAdvanced({ ...advanced, autoGrayscale: on })} />
      <Switch class="at-bw" label={m.autoBlackWhite} checked={advanced.autoBlackWhite === true} onChange={(on) => props.onAdvanced({ ...advanced, autoBlackWhite: on })} />
      <label class="field at-password">
        <span class="field-label">{m.pdfPassword}</span>
        <input
          type="password"
          autocomplete="off"
          placeholder={m.passwordOptional}
          value={props.globalPassword}
          onInput={(event) => props.onGlobalPassword(inputValue(event))}
        />
      </label>
      {props.children}
      <Switch class="at-encrypt" label={m.preserveEncryption} checked={props.preserveEncryption} onChange={props.onPreserveEncryption} />
      {props.inputRoot ? (
        <Switch class="at-structure" label={m.preserveStructure} checked={props.preserveStructure} onChange={props.onPreserveStructure} />
      ) : null}
    </section>
  );
}
