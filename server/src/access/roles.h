#pragma once
// Roles and the permission codes they grant: the one place that decides rights.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tendalia::access {

// Every permission code the interface asks for.
const std::vector<std::string>& AllPermissionCodes();
bool IsRole(std::string_view role);
// The codes a role grants, in a stable order; empty for an unknown role.
const std::vector<std::string>& PermissionCodes(std::string_view role);
bool RoleGrants(std::string_view role, std::string_view code);
// "Administrador", "Vendedor o cajero", …; nothing for an unknown role.
std::optional<std::string> RoleLabel(std::string_view role);

}  // namespace tendalia::access
