/** Shown while a screen's first data is missing ("Cargando configuración…"). */
export function CenteredState({ text }: { text: string }) {
  return (
    <div className="centered-state" role="status">
      {text}
    </div>
  );
}
