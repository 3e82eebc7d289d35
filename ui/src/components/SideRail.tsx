import type { ComponentType } from "preact";
import { FileDown, Images, Info, LayoutGrid, Merge, Scissors, Shield, ShieldCheck } from "lucide-preact";
import { productName, t2, type Messages } from "../lib/messages";
import type { Locale, ViewId } from "../lib/types";
import { pure } from "./pure";

interface Props {
  view: ViewId;
  onView(view: ViewId): void;
  locale: Locale;
  m: Messages;
  shownVersion: string;
}

interface Entry {
  view: ViewId;
  icon: ComponentType<{ size?: number; "aria-hidden"?: "true" }>;
  title: string;
  detail?: string;
}

export const SideRail = pure(function SideRail({ view, onView, locale, m, shownVersion }: Props) {
  const entries: Entry[] = [
    { view: "compress", icon: FileDown, title: m.compressPdfs, detail: m.reducePdfSize },
    { view: "merge", icon: Merge, title: m.mergePdf },
    { view: "split", icon: Scissors, title: m.splitPdf },
    { view: "organize", icon: LayoutGrid, title: m.organizePages },
    { view: "convert", icon: Images, title: t2(locale, "Images to PDF", "图片转 PDF") },
    { view: "privacy", icon: ShieldCheck, title: t2(locale, "Privacy cleanup", "隐私清理") },
    { view: "about", icon: Info, title: t2(locale, "About & privacy", "关于与隐私") },
  ];
  return (
    <aside class="rail">
      <div class="brand">
        <span class="brand-mark" aria-hidden="true">
          <FileDown size={20} />
        </span>
        <span class="brand-name">{productName(locale)}</span>
      </div>
      <div class="rail-label">{m.tools}</div>
      <nav class="rail-nav">
        {entries.map(({ view: id, icon: Icon, title, detail }) => (
          <button
            key={id}
            type="button"
            class={id === view ? "nav-entry active" : "nav-entry"}
            data-view={id}
            aria-current={id === view ? "page" : undefined}
            onClick={() => onView(id)}
          >
            <Icon size={18} aria-hidden="true" />
            <span class="nav-text">
              <span class="nav-title">{title}</span>
              {detail && <span class="nav-detail">{detail}</span>}
            </span>
          </button>
        ))}
      </nav>
      <div class="rail-spacer" />
      <div class="privacy-note">
        <Shield size={18} aria-hidden="true" />
        <div>
          <strong>{m.localProcessing}</strong>
          <span>{m.noUploadsShort}</span>
        </div>
      </div>
      <div class="rail-version" id="version">
        {t2(locale, "Version", "版本")} {shownVersion}
      </div>
    </aside>
  );
});
