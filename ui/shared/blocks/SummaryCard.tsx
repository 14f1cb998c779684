import type { ReactNode } from "react";

/** One figure over a screen's list: an icon, what it counts and the figure itself. */
export function SummaryCard(props: {
  icon: ReactNode;
  label: string;
  warning?: boolean;
  /** Names the card for assistive technology, where the screen reads it as a region. */
  name?: string;
  children: ReactNode;
}) {
  return (
    <section
      className={props.warning ? "summary-card summary-card-warning" : "summary-card"}
      aria-label={props.name}
    >
      <span className="summary-card-icon">{props.icon}</span>
      <div>
        <p className="summary-card-label">{props.label}</p>
        <p className="summary-card-figure">{props.children}</p>
      </div>
    </section>
  );
}
