import { Globe, Lock } from "lucide-preact";
import type { Messages } from "../lib/messages";
import { isLocale } from "../lib/settings";
import type { Locale } from "../lib/types";
import { inputValue } from "./inputValue";
import { pure } from "./pure";

interface Props {
  locale: Locale;
  onLocale(locale: Locale): void;
  m: Messages;
}

export const TopBar = pure(function TopBar({ locale, onLocale, m }: Props) {
  return (
    <header class="topbar">
      <div class="topbar-title">
        <h2>{m.compressPdfs}</h2>
        <span class="local-badge">
          <Lock size={14} aria-hidden="true" />
          {m.filesStayLocal}
        </span>
      </div>
      <label class="language">
        <Globe size={16} aria-hidden="true" />
        <select
          aria-label={m.language}
          value={locale}
          onChange={(event) => {
            const value = inputValue(event);
            if (isLocale(value)) onLocale(value);
          }}
        >
          <option value="zh-CN">简体中文</option>
          <option value="en">English</option>
        </select>
      </label>
    </header>
  );
});
