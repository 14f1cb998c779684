import type { ReactNode } from "react";

/** A white card with a title line; its table scrolls sideways when wider than the card. */
export function Card(props: { icon?: ReactNode; title: ReactNode; children: ReactNode }) {
  return (
    <section className="card">
      <h2 className="card-title">
        {props.icon}
        {props.title}
      </h2>
      <div className="card-body">{props.children}</div>
    </section>
  );
}

/** The one grey line of an empty list. */
export function EmptyLine({ text }: { text: string }) {
  return <p className="empty-line">{text}</p>;
}
