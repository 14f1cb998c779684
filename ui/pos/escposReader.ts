// For the tests: reads ESC/POS bytes back as a receipt printer would act on them — lines of text in
// the code page chosen, cuts, drawer pulses and the symbols' data — so a test checks what the paper
// shows rather than the bytes that make it.

export type PrintedEvent =
  | { kind: "line"; text: string }
  | { kind: "cut" }
  | { kind: "pulse"; pin: 2 | 5 }
  | { kind: "pdf417"; data: string; errorLevel: number; columns: number }
  | { kind: "qr"; data: string };

// The upper half of code page 858 (850 with the euro sign), as far as a Spanish receipt reaches.
const cp858: Record<number, string> = {
  0x80: "Ç",
  0x81: "ü",
  0x82: "é",
  0x83: "â",
  0x84: "ä",
  0x85: "à",
  0x87: "ç",
  0x88: "ê",
  0x8a: "è",
  0x90: "É",
  0x9a: "Ü",
  0xa0: "á",
  0xa1: "í",
  0xa2: "ó",
  0xa3: "ú",
  0xa4: "ñ",
  0xa5: "Ñ",
  0xa6: "ª",
  0xa7: "º",
  0xa8: "¿",
  0xad: "¡",
  0xb5: "Á",
  0xd5: "€",
  0xd6: "Í",
  0xe0: "Ó",
  0xe9: "Ú",
  0xf8: "°",
};

function decode(byte: number, codePage: number): string {
  if (byte < 0x80) return String.fromCharCode(byte);
  if (codePage === 19 || codePage === 2) return cp858[byte] ?? "\ufffd";
  return "\ufffd";
}

export function readEscPos(bytes: Uint8Array): PrintedEvent[] {
  const events: PrintedEvent[] = [];
  let codePage = 0;
  let line = "";
  let wrote = false;
  const pdf = { columns: 0, errorLevel: 0, data: "" };
  let qr = "";
  const flush = () => {
    events.push({ kind: "line", text: line.replace(/\s+$/, "") });
    line = "";
    wrote = false;
  };
  for (let i = 0; i < bytes.length;) {
    const byte = bytes[i] ?? 0;
    const at = (k: number) => bytes[i + k] ?? 0;
    if (byte === 0x0a) {
      flush();
      i += 1;
    } else if (byte === 0x0d) {
      i += 1;
    } else if (byte === 0x1b) {
      const command = at(1);
      if (command === 0x40)
        i += 2; // initialise
      else if (command === 0x74) {
        codePage = at(2);
        i += 3;
      } else if (command === 0x70) {
        events.push({ kind: "pulse", pin: at(2) === 1 ? 5 : 2 });
        i += 5;
      } else if (command === 0x64) {
        if (wrote) flush();
        for (let k = 0; k < at(2); k++) events.push({ kind: "line", text: "" });
        i += 3;
      } else i += 3; // alignment, emphasis, font, underline: one argument
    } else if (byte === 0x1c) {
      i += 2; // FS . (leave Kanji mode)
    } else if (byte === 0x1d) {
      const command = at(1);
      if (command === 0x56) {
        if (wrote) flush();
        events.push({ kind: "cut" });
        i += at(2) >= 65 ? 4 : 3;
      } else if (command === 0x28 && at(2) === 0x6b) {
        const length = at(3) + at(4) * 256;
        const body = bytes.slice(i + 5, i + 5 + length);
        const [symbol, fn] = [body[0], body[1]];
        if (symbol === 0x30) {
          if (fn === 0x41) pdf.columns = body[2] ?? 0;
          if (fn === 0x45) pdf.errorLevel = (body[3] ?? 0x30) - 0x30;
          if (fn === 0x50) pdf.data = String.fromCharCode(...body.slice(3));
          if (fn === 0x51)
            events.push({
              kind: "pdf417",
              data: pdf.data,
              errorLevel: pdf.errorLevel,
              columns: pdf.columns,
            });
        } else if (symbol === 0x31) {
          if (fn === 0x50) qr = String.fromCharCode(...body.slice(3));
          if (fn === 0x51) events.push({ kind: "qr", data: qr });
        }
        i += 5 + length;
      } else i += 3; // character size and the like: one argument
    } else {
      line += decode(byte, codePage);
      wrote = true;
      i += 1;
    }
  }
  if (wrote) flush();
  return events;
}

/** The text lines only, blank ones left out, without the spaces that centre them. */
export function printedLines(events: PrintedEvent[]): string[] {
  return events.flatMap((event) =>
    event.kind === "line" && event.text !== "" ? [event.text.trimStart()] : [],
  );
}
