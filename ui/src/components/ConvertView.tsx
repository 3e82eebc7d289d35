import { t2 } from "../lib/messages";
import type { Locale } from "../lib/types";

export function ConvertView({ locale }: { locale: Locale }) {
  return (
    <section class="tool-card" data-panel="convert">
      <h2>{t2(locale, "Images and PDF conversion", "图片与 PDF 转换")}</h2>
    </section>
  );
}
