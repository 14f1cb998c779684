/** One text at a time — a failure ("No fue posible…") or a confirmation; nothing when empty. */
export function MessageArea({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p className="message-area" role="status">
      {text}
    </p>
  );
}
