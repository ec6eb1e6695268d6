/*
 * Registers two callbacks as the scraper's defaults, one deploying a browser and one wrapping a
 * driver in a proxy; no browser starts until the first is called.
 */
#include "morvane/chrome_driver/BrowserLaunch.h"

#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/obj/DriverProxy.h"
#include "morvane/obj/Scraper.h"

namespace morvane {

void install_browser_launch() {
    set_default_driver_launcher([](const QString& profileId, const QString& startPage) {
        DeployArgs args;
        args.profile_id = profileId.toStdString();
        // An empty start page leaves the default of DeployArgs in force.
        if (!startPage.isEmpty())
            args.start_page = startPage.toStdString();
        return deploy_driver(args);
    });
    set_default_proxy_factory([](DriverHolder& scraper, DriverPtr driver) -> DriverPtr {
        return std::make_shared<DriverProxy>(scraper, std::move(driver));
    });
}

} // namespace morvane
