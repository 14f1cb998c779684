// The session area's public surface: other areas import from here only.
export { AuthProvider, useAuth, type AuthState } from "./AuthProvider.tsx";
export { BusinessProvider, useBusiness, type BusinessState } from "./BusinessProvider.tsx";
export { hasPermission, type BusinessAccess } from "./businessAccess.ts";
export { backend, callProcedure, notConfiguredText, type CallResult } from "./backend.ts";
export { listActiveBranches, firstActiveBranchId, type Branch } from "./branches.ts";
export { SignInScreen } from "./SignInScreen.tsx";
export { NewPasswordScreen } from "./NewPasswordScreen.tsx";
