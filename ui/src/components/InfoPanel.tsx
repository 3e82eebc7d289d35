import type { ComponentChildren } from "preact";
import "../tools.css";

interface Props {
  panel: string;
  icon: ComponentChildren;
  heading: string;
  description: string;
  children: ComponentChildren;
}

/** A tool card with a centred column: icon tile, heading, description, then the view's controls. */
export function InfoPanel({ panel, icon, heading, description, children }: Props) {
  return (
    <section class="tool-card" data-panel={panel}>
      <div class="info-panel">
        <span class="info-tile" aria-hidden="true">
          {icon}
        </span>
        <h2>{heading}</h2>
        <p class="info-description">{description}</p>
        {children}
      </div>
    </section>
  );
}
