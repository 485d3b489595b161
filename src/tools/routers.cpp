/*
 * Builds the two tool tables the program serves: one from the sign-in and context tools, one from
 * the tools that need an active workspace. Each builder calls every family's factory function,
 * declared in the included headers, and hands the resulting entries to `table_of`, which adds them
 * to a fresh `ToolTable` in the order listed. Neither builder checks for a tool that appears in
 * both lists or twice in one list; whatever `add_entry` does with such an entry decides the
 * outcome.
 */
#include "tools/routers.hpp"

#include "tools/artifacts/artifacts.hpp"
#include "tools/catalogue/components.hpp"
#include "tools/catalogue/connectors.hpp"
#include "tools/catalogue/deployments.hpp"
#include "tools/catalogue/environments.hpp"
#include "tools/catalogue/workspaces.hpp"
#include "tools/context/activate.hpp"
#include "tools/context/bootstrap.hpp"
#include "tools/context/context.hpp"
#include "tools/context/find_or_create.hpp"
#include "tools/efforts/efforts.hpp"
#include "tools/efforts/stages.hpp"
#include "tools/flows/categories.hpp"
#include "tools/flows/flows.hpp"
#include "tools/review/platform_refs.hpp"
#include "tools/review/review.hpp"
#include "tools/sessions/agent_sessions.hpp"
#include "tools/signin/onboarding.hpp"
#include "tools/tasks/task_metrics.hpp"
#include "tools/tasks/tasks.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolTable;

namespace {

// Adds the entries one by one with `add_entry`, in list order, to an empty table and returns it.
// An empty list gives an empty table.
ToolTable table_of(std::initializer_list<ToolEntry> entries) {
    ToolTable table;
    for (const ToolEntry& entry : entries) table.add_entry(entry);
    return table;
}

}  // namespace

// The ten tools of every sign-in state, in registration order.
ToolTable build_base_tool_router() {
    // Every factory here is called on each build, so each call returns a newly built table rather
    // than a shared one.
    return table_of({
        vantrel_status_tool(),
        vantrel_login_tool(),
        switch_workspace_tool(),
        vantrel_logout_tool(),
        vantrel_complete_onboarding_tool(),
        get_context_tool(),
        set_active_effort_tool(),
        set_active_stage_tool(),
        set_active_artifact_tool(),
        clear_context_tool(),
    });
}

// The 89 tools that need an active workspace, in registration order.
ToolTable build_workspace_tool_router() {
    // The family blocks run in this order: context activation, catalogue, efforts and artifacts,
    // agent sessions, platform references, review, categories and flows, stage task templates,
    // tasks and integrity gates, agent tasks, and metrics. Moving an entry changes only its
    // position in the table; the entry itself does not change.
    return table_of({
        activate_effort_tool(),
        find_or_create_effort_tool(),
        bootstrap_stage_tool(),
        list_workspaces_tool(),
        get_workspace_tool(),
        list_connectors_tool(),
        get_connector_tool(),
        validate_connector_tool(),
        list_unhealthy_connectors_tool(),
        list_components_tool(),
        get_component_tool(),
        list_component_releases_tool(),
        get_component_release_tool(),
        list_component_deployments_tool(),
        list_environments_tool(),
        get_environment_tool(),
        list_deployments_tool(),
        get_deployment_tool(),
        update_deployment_status_tool(),
        list_efforts_tool(),
        get_effort_tool(),
        list_effort_stages_tool(),
        get_stage_tool(),
        list_artifacts_tool(),
        get_artifact_tool(),
        list_artifact_versions_tool(),
        diff_artifacts_tool(),
        cancel_effort_tool(),
        create_artifact_tool(),
        upload_artifact_tool(),
        update_artifact_tool(),
        broadcast_artifact_tool(),
        retract_artifact_tool(),
        republish_canonical_tool(),
        delete_artifact_tool(),
        list_stage_inputs_tool(),
        create_effort_tool(),
        create_effort_from_version_tool(),
        register_agent_session_tool(),
        heartbeat_agent_session_tool(),
        deregister_agent_session_tool(),
        poll_session_events_tool(),
        send_context_tool(),
        handoff_context_tool(),
        list_platform_capabilities_tool(),
        create_platform_ref_tool(),
        link_platform_ref_tool(),
        list_platform_refs_tool(),
        get_platform_ref_tool(),
        unlink_platform_ref_tool(),
        connect_platform_tool(),
        find_effort_for_branch_tool(),
        get_review_package_tool(),
        link_branch_to_effort_tool(),
        list_pending_artifact_reviews_tool(),
        list_my_categories_tool(),
        list_categories_tool(),
        list_user_category_flows_tool(),
        fork_category_tool(),
        fork_category_from_tool(),
        unfork_category_tool(),
        promote_user_flow_to_workspace_tool(),
        list_flows_tool(),
        get_flow_tool(),
        list_flow_versions_tool(),
        create_draft_flow_version_tool(),
        publish_draft_flow_version_tool(),
        delete_flow_version_tool(),
        list_stage_task_templates_tool(),
        create_stage_task_template_tool(),
        update_stage_task_template_tool(),
        delete_stage_task_template_tool(),
        reorder_stage_task_templates_tool(),
        list_stage_tasks_tool(),
        get_task_tool(),
        update_task_status_tool(),
        stage_advanceable_tool(),
        list_subtasks_tool(),
        get_integrity_gate_tool(),
        approve_integrity_gate_tool(),
        request_integrity_gate_revision_tool(),
        list_task_artifact_links_tool(),
        link_task_artifact_tool(),
        unlink_task_artifact_tool(),
        list_ready_agent_tasks_tool(),
        claim_agent_task_tool(),
        report_task_metrics_tool(),
        get_task_metrics_tool(),
        setup_agent_installation_tool(),
    });
}

}  // namespace vantrel::tools
