import type { ReactNode } from "react";

/** Small upper-case label, title, one line of description, and the screen's main actions. */
export function ScreenHeading(props: {
  label: string;
  title: string;
  description: string;
  actions?: ReactNode;
}) {
  return (
    <header className="screen-heading">
      <div className="screen-heading-text">
        <p className="eyebrow">{props.label}</p>
        <h1>{props.title}</h1>
        <p className="screen-description">{props.description}</p>
      </div>
      {props.actions ? <div className="screen-heading-actions">{props.actions}</div> : null}
    </header>
  );
}
