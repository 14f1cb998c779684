export { ShareReceipt, needsConnectionText } from "./ShareReceipt.tsx";
export { internationalPhone, shareText, whatsappReceiptAddress } from "./rules.ts";
