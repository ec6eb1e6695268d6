#pragma once
// Makes the browser launch the scraper's default: a scraper given a profile and no driver starts
// its browser through deploy_driver (profile id, start page), and a restarted driver is wrapped in
// a DriverProxy. Called once by load_framework().
namespace morvane {

void install_browser_launch();

} // namespace morvane
