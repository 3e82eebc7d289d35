import { Sparkles } from "lucide-preact";
import type { Messages } from "../lib/messages";
import { pure } from "./pure";

export const Hero = pure(function Hero({ m }: { m: Messages }) {
  return (
    <section class="hero compress-only">
      <span class="eyebrow">
        <Sparkles size={14} aria-hidden="true" />
        {m.eyebrow}
      </span>
      <h1>{m.compressPdfs}</h1>
      <p>{m.subtitle}</p>
    </section>
  );
});
