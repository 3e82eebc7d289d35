interface Props {
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
  disabled?: boolean;
  /** Extra class, for placing the switch in a grid. */
  class?: string;
}

/** An on/off switch: a checkbox with the switch role, so Tab and Space work as for any checkbox. */
export function Switch({ label, checked, onChange, disabled, class: extra }: Props) {
  const classes = ["switch", disabled ? "disabled" : "", extra ?? ""].filter(Boolean).join(" ");
  return (
    <label class={classes}>
      <input
        type="checkbox"
        role="switch"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange((event.currentTarget as HTMLInputElement).checked)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            (event.currentTarget as HTMLInputElement).click();
          }
        }}
      />
      <span class="switch-track" aria-hidden="true" />
      <span class="switch-label">{label}</span>
    </label>
  );
}
