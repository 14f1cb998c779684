/**
 * A customer's phone as WhatsApp's click-to-chat wants it: digits only, with the country code.
 * Chilean numbers are written many ways ("+56 9 8765 4321", "9 8765 4321", "987654321"; the
 * eight-digit mobiles went away in 2012); a number
 * that cannot be read as one with its country code gives null, and WhatsApp's own chooser is used.
 */
export function internationalPhone(phone: string | null | undefined): string | null {
  if (!phone) return null;
  const trimmed = phone.trim();
  let digits = trimmed.replace(/\D/g, "");
  if (trimmed.startsWith("00")) digits = digits.slice(2);
  else if (!trimmed.startsWith("+") && digits.length === 9) digits = `56${digits}`;
  return digits.length >= 10 && digits.length <= 15 && !digits.startsWith("0") ? digits : null;
}

/** The message that goes with a shared receipt. */
export function shareText(tradeName: string, receiptName: string, url: string): string {
  return `${receiptName} de ${tradeName}: ${url}`;
}

/** WhatsApp's click-to-chat address: to the number when there is one, else its own chooser. */
export function whatsappReceiptAddress(phone: string | null | undefined, text: string): string {
  const number = internationalPhone(phone);
  return `https://wa.me/${number ?? ""}?text=${encodeURIComponent(text)}`;
}
