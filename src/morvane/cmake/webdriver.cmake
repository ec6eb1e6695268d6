# The bot framework drives browsers through the WebDriver client (obj/Driver.h, chrome_driver/).
target_link_libraries(morvane PUBLIC webdriver)
