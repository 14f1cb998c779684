// The online sales area's public surface: the storefront, the orders screen, and the watcher with
// the alert pieces the navigation shell places.
export { OnlineOrdersScreen } from "./OnlineOrdersScreen.tsx";
export { OrderNotice, OrderSoundToggle, PendingBadge } from "./OrderAlerts.tsx";
export { StorefrontCard } from "./StorefrontCard.tsx";
export { StorefrontScreen } from "./StorefrontScreen.tsx";
export { useOrderWatcher, type OrderWatcher } from "./watcher.ts";
